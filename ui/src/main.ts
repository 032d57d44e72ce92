import { mount } from 'svelte';
import App from './App.svelte';
import { warmUpMarkdown } from './lib/markdown';
import { installGlobal } from './platform/bridge';
import './app.css';

installGlobal();

const app = mount(App, { target: document.getElementById('app')! });
// After the first layout, so the start is not held up by it.
setTimeout(() => warmUpMarkdown(), 100);

export default app;

import { mount } from 'svelte';
import App from './App.svelte';
import { installGlobal } from './platform/bridge';
import './app.css';

installGlobal();

const app = mount(App, { target: document.getElementById('app')! });

export default app;

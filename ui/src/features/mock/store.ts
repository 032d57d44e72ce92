// True while the main area shows the mock interview instead of the chat.

import { writable } from 'svelte/store';

export const mockActive = writable(false);

// The mock interview takes the chat's place in the main area (not a side panel).

export const mockInterview = () => import('./MockInterview.svelte');

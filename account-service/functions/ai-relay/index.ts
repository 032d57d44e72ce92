// Entry of the "ai-relay" function in the service's function runtime (Deno).
// Secrets come from the function's environment: GEMINI_API_KEY (required),
// RELAY_GEMINI_MODEL (optional); SUPABASE_URL and SUPABASE_ANON_KEY are set by
// the runtime.
import { handleRelay } from './relay.js';

Deno.serve((request: Request) =>
  handleRelay(request, {
    supabaseUrl: Deno.env.get('SUPABASE_URL') ?? '',
    anonKey: Deno.env.get('SUPABASE_ANON_KEY') ?? '',
    geminiKey: Deno.env.get('GEMINI_API_KEY') ?? '',
    model: Deno.env.get('RELAY_GEMINI_MODEL') ?? undefined,
  }),
);

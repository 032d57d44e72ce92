// The one way a feature asks a model. The user's own key goes through the
// core's streaming commands (the core holds the key and, for the interview
// coach, its own prompt); a signed-in user without a key is answered by the
// account's relay, which is sent the coach prompt from here. A new provider is
// one more route and one more entry in PROVIDERS.

import { get } from 'svelte/store';
import { sendMessage, sendMessageWithSearch, sendStandalonePrompt } from '../lib/ai';
import { abortReason, type TokenHandler } from '../lib/stream';
import type { ChatTurn } from '../platform/records';
import { getSession } from './account';
import { promptWithHistory } from './conversation';
import { resumeText } from './documentStore';
import { askAccountRelay } from './relay';
import { coreHasOwnKey, hasOwnKey, settings } from './settings';

export const COACH_PROMPT =
  'You are Corvane, an expert AI interview coach. Help the user prepare for job interviews. Be concise, practical, and encouraging.';

/** The coach prompt the relay is sent, with the resume as context when there is one. */
export function coachPrompt(resume: string | null): string {
  return resume ? `${COACH_PROMPT}\n\nUser's resume:\n${resume}` : COACH_PROMPT;
}

export const NO_KEYS_NOTICE = 'Sign in to your Corvane account in Settings, or add your own API key in Settings to get answers.';
export const RELAY_NO_IMAGE = 'The Corvane account answers text only. Add your own API key in Settings to have screenshots analysed.';

/** Neither a key of the user's own nor an account session: nobody can answer. */
export class NoProviderError extends Error {
  constructor() {
    super(NO_KEYS_NOTICE);
    this.name = 'NoProviderError';
  }
}

interface AskCommon {
  /** The question or the task. */
  prompt: string;
  /** Base64 PNG without a data-URL prefix. The relay takes text only and asks without it. */
  screenshot?: string | null;
  /** The answer is about the screenshot: where it cannot be sent, fail rather than ask without it. */
  imageRequired?: boolean;
  /** The asking feature's name, which the relay is told ("chat", "research", …). */
  feature: string;
  /** Receives each fragment of the answer, in order. */
  onToken: TokenHandler;
  /** Cancels the call: it rejects with the signal's reason and no fragment follows. */
  signal?: AbortSignal;
}

export type AskRequest = AskCommon &
  (
    | {
        /** The model's instructions; the resume is not added. */
        system: string;
        search?: never;
        history?: never;
      }
    | {
        /** Without instructions the interview coach answers, with the resume as context. */
        system?: undefined;
        /** Lets the provider search the web. */
        search?: boolean;
        /** The conversation's earlier turns, oldest first (the coach only). */
        history?: readonly ChatTurn[];
      }
  );

export type AskRoute = 'key' | 'relay' | 'none';

/** Who answers: the user's own key first, else the account's relay for a signed-in user. */
export function chooseRoute(ownKey: boolean, accessToken: string | null | undefined): AskRoute {
  if (ownKey) return 'key';
  return accessToken ? 'relay' : 'none';
}

type Provider = (request: AskRequest, onToken: TokenHandler, accessToken: string) => Promise<string>;

const PROVIDERS: Record<Exclude<AskRoute, 'none'>, Provider> = {
  key: (request, onToken) => {
    const { signal } = request;
    if (request.system !== undefined) return sendStandalonePrompt(request.prompt, request.system, onToken, signal);
    if (request.search) return sendMessageWithSearch(request.prompt, null, onToken, signal);
    return sendMessage(request.prompt, request.screenshot ?? null, onToken, signal, request.history);
  },
  relay: (request, onToken, accessToken) => {
    if (request.imageRequired) return Promise.reject(new Error(RELAY_NO_IMAGE));
    const system = request.system ?? coachPrompt(get(resumeText));
    return askAccountRelay(promptWithHistory(request.prompt, request.history), system, onToken, accessToken, {
      enableSearch: request.search === true,
      feature: request.feature,
      signal: request.signal,
    });
  },
};

/** Settles as `call` does, or rejects at once when `signal` cancels. */
function cancellable<T>(call: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    signal.addEventListener('abort', onAbort, { once: true });
    call.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

/**
 * Asks the provider that `chooseRoute` picks and streams its answer to
 * `onToken`; resolves to the whole answer. Rejects with the provider's
 * user-facing text, a `NoProviderError`, or the signal's reason.
 */
export async function ask(request: AskRequest): Promise<string> {
  const { signal } = request;
  if (signal?.aborted) throw abortReason(signal);
  // The core is asked only when this window knows no key: its copy may be older than the core's.
  const ownKey = hasOwnKey(get(settings)) || (await coreHasOwnKey());
  // The account library loads only for a user who has no key of their own.
  const accessToken = ownKey ? null : ((await getSession())?.access_token ?? null);
  const route = chooseRoute(ownKey, accessToken);
  if (route === 'none') throw new NoProviderError();
  if (signal?.aborted) throw abortReason(signal);
  // A cancelled call says nothing more, whatever the provider still sends.
  const onToken: TokenHandler = (fragment) => {
    if (!signal?.aborted) request.onToken(fragment);
  };
  return cancellable(PROVIDERS[route](request, onToken, accessToken ?? ''), signal);
}

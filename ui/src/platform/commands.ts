// The core's 21 commands: each name with its argument record (keys in the order
// the core reads them) and its result. A core test reads this file and checks it
// against the core's own table, so the two cannot drift apart.

import type { Channel } from './bridge';
import type { AppSettings, ChatTurn, ParsedJobListing, WebSearchResults } from './records';

type None = Record<never, never>;

export interface Commands {
  send_message: { args: { message: string; screenshot: string | null; onToken: Channel<string>; history?: ChatTurn[] }; result: string };
  send_message_with_search: { args: { message: string; screenshot: string | null; onToken: Channel<string> }; result: string };
  send_standalone_prompt: { args: { message: string; systemPrompt: string; onToken: Channel<string> }; result: string };
  transcribe_audio: { args: { audioBase64: string }; result: string };
  load_settings: { args: None; result: AppSettings };
  save_settings: { args: { settings: AppSettings }; result: null };
  toggle_overlay: { args: None; result: null };
  capture_screen: { args: { monitorIndex: number }; result: string };
  upload_resume: { args: { filePath: string }; result: string };
  get_resume_text: { args: None; result: string | null };
  save_resume_text: { args: { text: string; fileName: string }; result: null };
  clear_resume_text: { args: None; result: null };
  get_resume_file_name: { args: None; result: string | null };
  upload_cv_template: { args: { filePath: string }; result: string };
  get_cv_template: { args: None; result: string | null };
  clear_cv_template: { args: None; result: null };
  search_web: { args: { name: string; company: string; role: string }; result: WebSearchResults[] };
  search_company: { args: { company: string; role: string }; result: WebSearchResults[] };
  search_linkedin: { args: { keywords: string; location: string }; result: ParsedJobListing[] };
  crawl_career_page: { args: { url: string; company: string }; result: ParsedJobListing[] };
  crawl_multiple_pages: { args: { pages: [string, string][] }; result: ParsedJobListing[] };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandResult<K extends CommandName> = Commands[K]['result'];

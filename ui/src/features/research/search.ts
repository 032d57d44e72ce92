// Web search for a person or a company, through the core.

import { invoke } from '../../platform/bridge';
import type { SearchResult, WebSearchResults } from '../../platform/records';

export type { SearchResult, WebSearchResults };

export function searchWeb(name: string, company: string, role: string): Promise<WebSearchResults[]> {
  return invoke('search_web', { name, company, role });
}

export function searchCompany(company: string, role: string): Promise<WebSearchResults[]> {
  return invoke('search_company', { company, role });
}

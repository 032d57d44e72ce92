// The texts the research panel sends to the model. Pure, so each can be compared
// byte for byte with what the model is meant to receive.

import type { WebSearchResults } from './search';

export interface ResearchProfile {
  name: string;
  company: string;
  role: string;
  notes: string;
}

export interface FollowUpMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  timestamp: number;
}

/** What the follow-up prompt carries besides the question. */
export interface ResearchContext {
  profile: ResearchProfile;
  interviewerResult: string;
  companyResult: string;
  talkingPoints: string;
  followUpMessages: FollowUpMessage[];
}

/** Hits per result set that go into a prompt. */
export const HITS_PER_SET = 5;
/** How far back the conversation goes in a follow-up prompt. */
export const FOLLOW_UP_HISTORY = 20;

export function interviewerPrompt(p: ResearchProfile): string {
  return [
    'Research this person for my upcoming job interview. Search the web for current information about them and use your findings along with your own knowledge to provide the most accurate, actionable insights.',
    '',
    `Name: ${p.name}`,
    `Company: ${p.company}`,
    `Role/Title: ${p.role}`,
    p.notes ? `Additional context provided by me:\n${p.notes}` : '',
    '',
    'Generate a detailed profile with these sections:',
    '',
    '1. **Background Summary** - Who they are, their current role, company context',
    '2. **Personality & Communication Style** - Inferred from role, seniority, and company culture. How should I communicate with them?',
    '3. **Likely Career Progression** - How they likely got to this position',
    '4. **Interests & Values** - What they likely care about professionally and personally',
    '5. **What They Look For in Candidates** - Qualities and traits this type of interviewer typically values',
    '6. **Questions I Should Ask Them** - Categorize into: Role & Responsibilities, Team & Culture, Growth & Development, Company Direction',
    '7. **Conversation Starters & Icebreakers** - Natural ways to build rapport',
    '',
    'IMPORTANT: Search for their LinkedIn profile, recent articles, talks, or any public information. Prioritize verified web findings over general inferences. Be specific, practical, and actionable.',
  ].join('\n');
}

export function companyPrompt(p: ResearchProfile): string {
  return [
    'Research this company for my upcoming job interview preparation. Search the web for current information and use your findings along with your own knowledge for the most accurate insights.',
    '',
    `Company: ${p.company}`,
    p.role ? `Role I'm interviewing for: ${p.role}` : '',
    '',
    'Provide a comprehensive company brief with these sections:',
    '',
    '1. **Company Overview & Mission** - What they do, their mission, market position',
    '2. **Culture & Values** - Work culture, core values, what employees say',
    '3. **Tech Stack / Industry Focus** - Technologies used, industry positioning, key products',
    '4. **Interview Process & Style** - Typical interview stages, what to expect, format preferences',
    '5. **Common Interview Questions** - Questions this company is known to ask, categorized by type',
    '6. **Red/Green Flags to Watch For** - Things to look out for during the interview process',
    '',
    'IMPORTANT: Search for their website, Glassdoor reviews, recent news, and any public information about their interview process. Prioritize verified web findings. Be specific and actionable.',
  ].join('\n');
}

/**
 * The fallback search's hits, appended to a prompt when the provider could not
 * search itself. Empty when the search found no result set.
 */
export function searchBlock(sets: WebSearchResults[]): string {
  if (sets.length === 0) return '';
  let block = '\n\n=== WEB SEARCH RESULTS ===\n';
  for (const set of sets) {
    block += `\nSearch: "${set.query}"\n`;
    for (const hit of set.results.slice(0, HITS_PER_SET)) block += `- ${hit.title}: ${hit.snippet} (${hit.url})\n`;
  }
  return block + '=== END SEARCH RESULTS ===\n';
}

export function talkingPointsPrompt(p: ResearchProfile, resume: string, interviewerResult: string): string {
  return [
    "Cross-reference my resume with this interviewer's profile to generate personalized talking points for my interview.",
    '',
    '=== MY RESUME ===',
    resume,
    '=== END RESUME ===',
    '',
    '=== INTERVIEWER ===',
    `Name: ${p.name}`,
    `Role: ${p.role} at ${p.company}`,
    '',
    'Research Profile:',
    interviewerResult,
    '=== END INTERVIEWER ===',
    '',
    'Generate:',
    '1. **Top 5 Talking Points** - Specific connections between my experience and what this interviewer cares about',
    '2. **Stories to Highlight** - Specific projects or achievements from my resume that would resonate with this interviewer',
    '3. **Skills to Emphasize** - Which of my skills to lead with for this specific person',
    '4. **Potential Weaknesses to Address** - Gaps they might notice and how to address them proactively',
    '',
    "Be very specific — reference actual items from my resume and connect them to the interviewer's likely interests.",
  ].join('\n');
}

/** The follow-up prompt; `context.followUpMessages` already ends with the question. */
export function followUpPrompt(context: ResearchContext, question: string): string {
  const { profile: p } = context;
  let prompt =
    "You are helping a user prepare for a job interview. Below is the research that was already conducted, followed by the conversation so far. Answer the user's follow-up question based on this context.\n\n";
  if (context.interviewerResult) {
    prompt += `=== INTERVIEWER RESEARCH ===\nInterviewer: ${p.name}, ${p.role} at ${p.company}\n${context.interviewerResult}\n=== END ===\n\n`;
  }
  if (context.companyResult) {
    prompt += `=== COMPANY RESEARCH ===\nCompany: ${p.company}\n${context.companyResult}\n=== END ===\n\n`;
  }
  if (context.talkingPoints) {
    prompt += `=== TALKING POINTS ===\n${context.talkingPoints}\n=== END ===\n\n`;
  }
  if (context.followUpMessages.length > 0) {
    prompt += '=== CONVERSATION HISTORY ===\n';
    for (const m of context.followUpMessages.slice(-FOLLOW_UP_HISTORY)) {
      if (!m.content) continue;
      prompt += `${m.role === 'user' ? 'User' : 'Assistant'}: ${m.content}\n\n`;
    }
    prompt += '=== END CONVERSATION ===\n\n';
  }
  return `${prompt}User's follow-up question: ${question}\n\nProvide a helpful, concise answer based on the research context above. Use markdown formatting.`;
}

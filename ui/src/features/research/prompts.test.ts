import { describe, expect, it } from 'vitest';
import { companyPrompt, followUpPrompt, interviewerPrompt, searchBlock, talkingPointsPrompt, type FollowUpMessage } from './prompts';

const profile = { name: 'Sarah Chen', company: 'Acme', role: 'Engineering Manager', notes: '' };

const INTERVIEWER_SECTIONS = `Generate a detailed profile with these sections:

1. **Background Summary** - Who they are, their current role, company context
2. **Personality & Communication Style** - Inferred from role, seniority, and company culture. How should I communicate with them?
3. **Likely Career Progression** - How they likely got to this position
4. **Interests & Values** - What they likely care about professionally and personally
5. **What They Look For in Candidates** - Qualities and traits this type of interviewer typically values
6. **Questions I Should Ask Them** - Categorize into: Role & Responsibilities, Team & Culture, Growth & Development, Company Direction
7. **Conversation Starters & Icebreakers** - Natural ways to build rapport

IMPORTANT: Search for their LinkedIn profile, recent articles, talks, or any public information. Prioritize verified web findings over general inferences. Be specific, practical, and actionable.`;

const INTERVIEWER_HEAD =
  'Research this person for my upcoming job interview. Search the web for current information about them and use your findings along with your own knowledge to provide the most accurate, actionable insights.';

describe('interviewer prompt', () => {
  it.each([
    [
      'all fields, no notes: an empty line stands for the notes',
      profile,
      `${INTERVIEWER_HEAD}\n\nName: Sarah Chen\nCompany: Acme\nRole/Title: Engineering Manager\n\n\n${INTERVIEWER_SECTIONS}`,
    ],
    [
      'notes on a line of their own',
      { ...profile, notes: 'Ex-Google.\nLikes Go.' },
      `${INTERVIEWER_HEAD}\n\nName: Sarah Chen\nCompany: Acme\nRole/Title: Engineering Manager\nAdditional context provided by me:\nEx-Google.\nLikes Go.\n\n${INTERVIEWER_SECTIONS}`,
    ],
    [
      'only a company: the name line stays, empty',
      { name: '', company: 'Acme', role: '', notes: '' },
      `${INTERVIEWER_HEAD}\n\nName: \nCompany: Acme\nRole/Title: \n\n\n${INTERVIEWER_SECTIONS}`,
    ],
  ])('%s', (_, p, expected) => {
    expect(interviewerPrompt(p)).toBe(expected);
  });
});

describe('company prompt', () => {
  const tail = `

Provide a comprehensive company brief with these sections:

1. **Company Overview & Mission** - What they do, their mission, market position
2. **Culture & Values** - Work culture, core values, what employees say
3. **Tech Stack / Industry Focus** - Technologies used, industry positioning, key products
4. **Interview Process & Style** - Typical interview stages, what to expect, format preferences
5. **Common Interview Questions** - Questions this company is known to ask, categorized by type
6. **Red/Green Flags to Watch For** - Things to look out for during the interview process

IMPORTANT: Search for their website, Glassdoor reviews, recent news, and any public information about their interview process. Prioritize verified web findings. Be specific and actionable.`;
  const head =
    'Research this company for my upcoming job interview preparation. Search the web for current information and use your findings along with your own knowledge for the most accurate insights.\n\nCompany: Acme\n';

  it.each([
    ['with a role', profile, `${head}Role I'm interviewing for: Engineering Manager${tail}`],
    ['without a role: an empty line in its place', { ...profile, role: '' }, `${head}${tail}`],
  ])('%s', (_, p, expected) => {
    expect(companyPrompt(p)).toBe(expected);
  });
});

describe('search block', () => {
  const hit = (n: number) => ({ title: `T${n}`, snippet: `S${n}`, url: `https://e.example/${n}` });

  it('lists each set under its query, at most five hits per set', () => {
    const block = searchBlock([
      { query: 'Sarah Chen Acme', results: [1, 2, 3, 4, 5, 6, 7].map(hit) },
      { query: 'Sarah Chen LinkedIn', results: [] },
      { query: 'x', results: [hit(8)] },
    ]);
    expect(block).toBe(
      '\n\n=== WEB SEARCH RESULTS ===\n' +
        '\nSearch: "Sarah Chen Acme"\n' +
        '- T1: S1 (https://e.example/1)\n- T2: S2 (https://e.example/2)\n- T3: S3 (https://e.example/3)\n' +
        '- T4: S4 (https://e.example/4)\n- T5: S5 (https://e.example/5)\n' +
        '\nSearch: "Sarah Chen LinkedIn"\n' +
        '\nSearch: "x"\n- T8: S8 (https://e.example/8)\n' +
        '=== END SEARCH RESULTS ===\n',
    );
  });

  it('is empty without result sets', () => {
    expect(searchBlock([])).toBe('');
  });
});

it('talking points prompt carries the resume and the profile', () => {
  expect(talkingPointsPrompt(profile, 'My resume\nline 2', '## Profile'))
    .toBe(`Cross-reference my resume with this interviewer's profile to generate personalized talking points for my interview.

=== MY RESUME ===
My resume
line 2
=== END RESUME ===

=== INTERVIEWER ===
Name: Sarah Chen
Role: Engineering Manager at Acme

Research Profile:
## Profile
=== END INTERVIEWER ===

Generate:
1. **Top 5 Talking Points** - Specific connections between my experience and what this interviewer cares about
2. **Stories to Highlight** - Specific projects or achievements from my resume that would resonate with this interviewer
3. **Skills to Emphasize** - Which of my skills to lead with for this specific person
4. **Potential Weaknesses to Address** - Gaps they might notice and how to address them proactively

Be very specific — reference actual items from my resume and connect them to the interviewer's likely interests.`);
});

describe('follow-up prompt', () => {
  const HEAD =
    "You are helping a user prepare for a job interview. Below is the research that was already conducted, followed by the conversation so far. Answer the user's follow-up question based on this context.\n\n";
  const TAIL =
    "User's follow-up question: Why?\n\nProvide a helpful, concise answer based on the research context above. Use markdown formatting.";
  const msg = (i: number, role: FollowUpMessage['role'], content: string): FollowUpMessage => ({
    id: `m${i}`,
    role,
    content,
    timestamp: i,
  });
  const base = { profile, interviewerResult: '', companyResult: '', talkingPoints: '', followUpMessages: [] };

  it('with every piece of research', () => {
    const prompt = followUpPrompt(
      { ...base, interviewerResult: 'IR', companyResult: 'CR', talkingPoints: 'TP', followUpMessages: [msg(1, 'user', 'Why?')] },
      'Why?',
    );
    expect(prompt).toBe(
      HEAD +
        '=== INTERVIEWER RESEARCH ===\nInterviewer: Sarah Chen, Engineering Manager at Acme\nIR\n=== END ===\n\n' +
        '=== COMPANY RESEARCH ===\nCompany: Acme\nCR\n=== END ===\n\n' +
        '=== TALKING POINTS ===\nTP\n=== END ===\n\n' +
        '=== CONVERSATION HISTORY ===\nUser: Why?\n\n=== END CONVERSATION ===\n\n' +
        TAIL,
    );
  });

  it('leaves out what is empty', () => {
    expect(followUpPrompt({ ...base, companyResult: 'CR' }, 'Why?')).toBe(
      `${HEAD}=== COMPANY RESEARCH ===\nCompany: Acme\nCR\n=== END ===\n\n${TAIL}`,
    );
  });

  it('carries the last 20 messages and skips empty ones', () => {
    const history = Array.from({ length: 25 }, (_, i) => msg(i, i % 2 ? 'assistant' : 'user', i === 20 ? '' : `c${i}`));
    const prompt = followUpPrompt({ ...base, interviewerResult: 'IR', followUpMessages: history }, 'Why?');
    const lines = [];
    for (let i = 5; i < 25; i++) if (i !== 20) lines.push(`${i % 2 ? 'Assistant' : 'User'}: c${i}\n\n`);
    expect(prompt).toBe(
      HEAD +
        '=== INTERVIEWER RESEARCH ===\nInterviewer: Sarah Chen, Engineering Manager at Acme\nIR\n=== END ===\n\n' +
        `=== CONVERSATION HISTORY ===\n${lines.join('')}=== END CONVERSATION ===\n\n` +
        TAIL,
    );
    expect(prompt).not.toContain('c4\n');
  });
});

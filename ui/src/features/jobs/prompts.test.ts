import { describe, expect, it } from 'vitest';
import type { CVTemplate } from '../../app/documentStore';
import { parseOptimizedCv } from './export/cv';
import {
  ANALYSIS_SYSTEM_PROMPT,
  OPTIMIZE_SYSTEM_PROMPT,
  analysisBody,
  buildAnalysisPrompt,
  buildOptimizePrompt,
  cvPlainText,
  lengthWarning,
  matchLevel,
  parseMatchData,
} from './prompts';

const FENCE = '```';
const job = { title: 'Data Engineer', company: 'Acme', description: 'Build pipelines.', resume: 'Ann Lee\nPython' };

describe('prompts', () => {
  it('asks for the analysis with the job and the resume', () => {
    expect(ANALYSIS_SYSTEM_PROMPT).toBe(
      'You are an expert career coach and resume analyst. Provide honest, actionable feedback. Always start with the JSON code block as requested.',
    );
    expect(buildAnalysisPrompt(job)).toBe(
      'Compare this job description against my resume and provide a detailed analysis.\n\n' +
        'IMPORTANT: You MUST start your response with a JSON code block containing structured data, then follow with your detailed analysis.\n\n' +
        '=== JOB DESCRIPTION ===\nJob Title: Data Engineer\nCompany: Acme\n\nBuild pipelines.\n=== END JOB DESCRIPTION ===\n\n' +
        '=== MY RESUME ===\nAnn Lee\nPython\n=== END RESUME ===\n\n' +
        `First, output a JSON code block with this EXACT format:\n${FENCE}json\n{\n  "score": <number 0-100>,\n` +
        '  "matching": ["skill1", "skill2", ...],\n  "missing": ["skill1", "skill2", ...],\n' +
        `  "suggestions": ["actionable suggestion 1", "actionable suggestion 2", ...]\n}\n${FENCE}\n\n` +
        'Then provide a comprehensive analysis with these sections:\n\n' +
        '1. **Overall Assessment** - Summary of fit\n2. **Strengths** - What makes you a strong candidate\n' +
        '3. **Gaps & Recommendations** - What to address and how\n4. **Tailored Practice Questions** - 5-8 likely interview questions\n' +
        '5. **Talking Points** - How to position your experience\n6. **Resume Tips** - What to emphasize or add\n\n' +
        'Be specific and actionable. Reference actual items from both the job description and my resume.',
    );
    expect(buildAnalysisPrompt({ ...job, title: '', company: '' })).toContain('=== JOB DESCRIPTION ===\n\nBuild pipelines.\n=== END');
    expect(buildAnalysisPrompt({ ...job, title: '' })).toContain('=== JOB DESCRIPTION ===\nCompany: Acme\n\nBuild');
  });

  const CV_STRUCTURE =
    `Output ONLY a JSON code block with this exact structure:\n${FENCE}json\n{\n  "contact": {\n    "name": "Full Name",\n` +
    '    "location": "City, State",\n    "phone": "phone number",\n    "email": "name@example.com",\n' +
    '    "sponsorship": "optional sponsorship status"\n  },\n' +
    '  "summary": "3-4 sentence professional summary tailored to the job",\n  "education": [\n    {\n' +
    '      "institution": "University Name",\n      "location": "City, State",\n      "degree": "Degree Name",\n' +
    '      "dates": "Start - End",\n      "coursework": "relevant coursework if applicable"\n    }\n  ],\n' +
    '  "certifications": [\n    { "name": "Cert Name", "year": "Year" }\n  ],\n  "experience": [\n    {\n' +
    '      "company": "Company Name",\n      "companyLocation": "City, State",\n      "title": "Job Title",\n' +
    '      "dates": "Start - End",\n      "bullets": [\n        "Achievement-focused bullet point with metrics...",\n' +
    '        "Another bullet point..."\n      ]\n    }\n  ],\n  "languages": [\n    { "language": "English", "level": "Native" }\n  ],\n' +
    `  "skills": ["Skill 1", "Skill 2", "..."]\n}\n${FENCE}\n\n` +
    'Guidelines:\n- Keep ALL factual information accurate (dates, companies, degrees)\n- Tailor the summary specifically to this job\n' +
    '- Reorder and emphasize relevant experience bullets\n- Add keywords from the job description naturally\n' +
    '- Quantify achievements where possible\n- Keep the same number of experience entries';

  it('asks for the tailored CV without a template', () => {
    expect(OPTIMIZE_SYSTEM_PROMPT).toBe(
      'You are an expert resume optimizer. Output ONLY the JSON code block with optimized resume data. Do not include any other text before or after the JSON.',
    );
    expect(buildOptimizePrompt(job, null)).toBe(
      'Optimize my resume for this specific job posting. Output ONLY a JSON object with the optimized resume data.\n\n' +
        '=== JOB ===\nTitle: Data Engineer\nCompany: Acme\n\nBuild pipelines.\n\n=== MY RESUME ===\nAnn Lee\nPython\n\n\n' +
        CV_STRUCTURE,
    );
  });

  it('puts the template section order (as listed), font and heading case into the CV prompt', () => {
    const template = {
      sections: [
        { section_type: 'experience', title: 'WORK HISTORY', order: 1 },
        { section_type: 'education', title: 'Education:', order: 0 },
      ],
      style: { header_color: null, font_family: null, section_header_case: 'uppercase', uses_lines: true },
    } as unknown as CVTemplate;
    expect(buildOptimizePrompt({ ...job, title: '', company: '' }, template)).toBe(
      'Optimize my resume for this specific job posting. Output ONLY a JSON object with the optimized resume data.\n\n' +
        '=== JOB ===\n\nBuild pipelines.\n\n=== MY RESUME ===\nAnn Lee\nPython\n\n\n' +
        'IMPORTANT: Use this section order: WORK HISTORY, Education:\nFont: Calibri\nHeader case: uppercase\n\n' +
        CV_STRUCTURE,
    );
  });
});

describe('parseMatchData', () => {
  const block = (json: string) => `${FENCE}json\n${json}\n${FENCE}\n\n## Overall`;
  it.each([
    [
      'valid',
      block('{"score": 82, "matching": ["Go"], "missing": ["Rust"], "suggestions": ["Ship"]}'),
      { score: 82, matchingSkills: ['Go'], missingSkills: ['Rust'], suggestions: ['Ship'] },
    ],
    [
      'the alternative keys',
      block('{"score": 40, "matchingSkills": ["Go"], "missingSkills": ["Rust"]}'),
      { score: 40, matchingSkills: ['Go'], missingSkills: ['Rust'], suggestions: [] },
    ],
    ['fenced on one line', '```json {"score": 5}```', { score: 5, matchingSkills: [], missingSkills: [], suggestions: [] }],
    [
      'wrong-typed lists',
      block('{"score": 70, "matching": "Go", "matchingSkills": ["Py"], "missing": {"a": 1}, "suggestions": [1, "Do"]}'),
      { score: 70, matchingSkills: ['Py'], missingSkills: [], suggestions: ['Do'] },
    ],
    ['a score given as the text "85"', block('{"score": "85"}'), null],
    ['no score', block('{"matching": []}'), null],
    ['top-level null', block('null'), null],
    ['a top-level list', block('[{"score": 1}]'), null],
    ['bad JSON', block('{"score": 85,'), null],
    ['an unfinished block', '```json\n{"score": 85, "matching": ["Go"]', null],
    ['no block', '{"score": 85}', null],
    ['a fence without "json"', '```\n{"score": 85}\n```', null],
  ])('%s', (_what, reply, match) => {
    expect(parseMatchData(reply)).toEqual(match);
  });

  it('shows the analysis without its first JSON block', () => {
    expect(analysisBody(`${FENCE}json\n{"score": 1}\n${FENCE}\n\n## Overall\nFine.\n${FENCE}json\n{}\n${FENCE}`)).toBe(
      `## Overall\nFine.\n${FENCE}json\n{}\n${FENCE}`,
    );
    expect(analysisBody('  No block here.\n')).toBe('No block here.');
  });

  it.each([
    ['the fence arriving', '`', ''],
    ['the fence without its language', `\n${FENCE}js`, ''],
    ['the block opened', `${FENCE}json`, ''],
    ['the block half written', `${FENCE}json\n{"score": 1, "matching": ["Go"`, ''],
    ['the block closed, the text begun', `${FENCE}json\n{"score": 1}\n${FENCE}\n\n## Over`, '## Over'],
    ['text before the block', `Here it is.\n${FENCE}json\n{"sc`, 'Here it is.'],
    ['no block at all', '## Overall', '## Overall'],
  ])('while streaming, shows no raw JSON: %s', (_what, soFar, shown) => {
    expect(analysisBody(soFar, true)).toBe(shown);
  });

  it('a finished reply whose block never closed is shown whole', () => {
    expect(analysisBody(`${FENCE}json\n{"score": 1}\n## Overall`)).toBe(`${FENCE}json\n{"score": 1}\n## Overall`);
  });
});

describe('score and counter', () => {
  it.each([
    [70, 70, '#22c55e', 'Strong Match'],
    [69, 69, '#eab308', 'Moderate Match'],
    [40, 40, '#eab308', 'Moderate Match'],
    [39.5, 39.5, '#ef4444', 'Weak Match'],
    [140, 100, '#22c55e', 'Strong Match'],
    [-20, 0, '#ef4444', 'Weak Match'],
  ])('score %s → ring %s, %s %s', (score, ring, color, label) => {
    expect(matchLevel(score)).toEqual({ ring, color, label });
  });

  it('warns past 40,000 characters', () => {
    expect(lengthWarning(40000, 'en-US')).toBeNull();
    expect(lengthWarning(40001, 'en-US')).toBe('40,001 / 50,000 characters');
    expect(lengthWarning(50000, 'de-DE')).toBe('50.000 / 50,000 characters');
  });
});

it('copies the CV as plain text without certifications, languages or sponsorship', () => {
  const cv = parseOptimizedCv(
    JSON.stringify({
      contact: { name: 'Ann Lee', location: 'Austin, TX', phone: '555', email: 'ann@example.com', sponsorship: 'None needed' },
      summary: 'Builds things.',
      education: [{ institution: 'UT', location: 'Austin', degree: 'BS', dates: '2010 - 2014' }],
      certifications: [{ name: 'CKA', year: '2022' }],
      experience: [
        { company: 'Acme', companyLocation: 'Remote', title: 'Engineer', dates: '2020 - 2024', bullets: ['Shipped', 'Led'] },
        { company: 'Beta', companyLocation: 'NYC', title: 'Dev', dates: '2014 - 2020', bullets: [] },
      ],
      languages: [{ language: 'English', level: 'Native' }],
      skills: ['Go', 'SQL'],
    }),
  )!;
  expect(cvPlainText(cv)).toBe(
    'Ann Lee\nAustin, TX\n555 | ann@example.com\n\nSUMMARY\nBuilds things.\n\nEDUCATION\nUT, Austin — BS (2010 - 2014)\n\n' +
      'EXPERIENCE\nAcme (Remote) — Engineer (2020 - 2024)\n  • Shipped\n  • Led\n\nBeta (NYC) — Dev (2014 - 2020)\n\nSKILLS\nGo, SQL\n',
  );
});

// What the job analyser asks the model, and how it reads the answers. Both
// replies are untrusted: the match record is read with guards and anything
// unusable simply yields no score card.

import type { CVTemplate } from '../../app/documentStore';
import { fencedJson, parseJson, type OptimizedCV } from './export/cv';
import type { MatchData } from './store';

export interface JobInput {
  title: string;
  company: string;
  description: string;
  resume: string;
}

export const ANALYSIS_SYSTEM_PROMPT =
  'You are an expert career coach and resume analyst. Provide honest, actionable feedback. Always start with the JSON code block as requested.';

export const OPTIMIZE_SYSTEM_PROMPT =
  'You are an expert resume optimizer. Output ONLY the JSON code block with optimized resume data. Do not include any other text before or after the JSON.';

const line = (label: string, value: string) => (value ? `${label}${value}\n` : '');

export function buildAnalysisPrompt(job: JobInput): string {
  return `Compare this job description against my resume and provide a detailed analysis.

IMPORTANT: You MUST start your response with a JSON code block containing structured data, then follow with your detailed analysis.

=== JOB DESCRIPTION ===
${line('Job Title: ', job.title)}${line('Company: ', job.company)}
${job.description}
=== END JOB DESCRIPTION ===

=== MY RESUME ===
${job.resume}
=== END RESUME ===

First, output a JSON code block with this EXACT format:
\`\`\`json
{
  "score": <number 0-100>,
  "matching": ["skill1", "skill2", ...],
  "missing": ["skill1", "skill2", ...],
  "suggestions": ["actionable suggestion 1", "actionable suggestion 2", ...]
}
\`\`\`

Then provide a comprehensive analysis with these sections:

1. **Overall Assessment** - Summary of fit
2. **Strengths** - What makes you a strong candidate
3. **Gaps & Recommendations** - What to address and how
4. **Tailored Practice Questions** - 5-8 likely interview questions
5. **Talking Points** - How to position your experience
6. **Resume Tips** - What to emphasize or add

Be specific and actionable. Reference actual items from both the job description and my resume.`;
}

/** The template's section order, font and heading case for the CV prompt; empty without a template. */
export function templateBlock(template: CVTemplate | null | undefined): string {
  if (!template) return '';
  const order = template.sections.map((s) => s.title).join(', ');
  return `\n\nIMPORTANT: Use this section order: ${order}\nFont: ${template.style.font_family || 'Calibri'}\nHeader case: ${template.style.section_header_case}`;
}

export function buildOptimizePrompt(job: JobInput, template: CVTemplate | null | undefined): string {
  return `Optimize my resume for this specific job posting. Output ONLY a JSON object with the optimized resume data.

=== JOB ===
${line('Title: ', job.title)}${line('Company: ', job.company)}
${job.description}

=== MY RESUME ===
${job.resume}
${templateBlock(template)}

Output ONLY a JSON code block with this exact structure:
\`\`\`json
{
  "contact": {
    "name": "Full Name",
    "location": "City, State",
    "phone": "phone number",
    "email": "name@example.com",
    "sponsorship": "optional sponsorship status"
  },
  "summary": "3-4 sentence professional summary tailored to the job",
  "education": [
    {
      "institution": "University Name",
      "location": "City, State",
      "degree": "Degree Name",
      "dates": "Start - End",
      "coursework": "relevant coursework if applicable"
    }
  ],
  "certifications": [
    { "name": "Cert Name", "year": "Year" }
  ],
  "experience": [
    {
      "company": "Company Name",
      "companyLocation": "City, State",
      "title": "Job Title",
      "dates": "Start - End",
      "bullets": [
        "Achievement-focused bullet point with metrics...",
        "Another bullet point..."
      ]
    }
  ],
  "languages": [
    { "language": "English", "level": "Native" }
  ],
  "skills": ["Skill 1", "Skill 2", "..."]
}
\`\`\`

Guidelines:
- Keep ALL factual information accurate (dates, companies, degrees)
- Tailor the summary specifically to this job
- Reorder and emphasize relevant experience bullets
- Add keywords from the job description naturally
- Quantify achievements where possible
- Keep the same number of experience entries`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A list of texts, or undefined when the field is not a list (so the next key may stand in). */
function textList(v: unknown): string[] | undefined {
  return Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : undefined;
}

/** The match record at the head of an analysis reply, or null while it is missing or unusable. */
export function parseMatchData(reply: string): MatchData | null {
  const inside = fencedJson(reply);
  if (inside === null) return null;
  const value = parseJson(inside);
  if (!isObject(value) || typeof value.score !== 'number' || !Number.isFinite(value.score)) return null;
  return {
    score: value.score,
    matchingSkills: textList(value.matching) ?? textList(value.matchingSkills) ?? [],
    missingSkills: textList(value.missing) ?? textList(value.missingSkills) ?? [],
    suggestions: textList(value.suggestions) ?? [],
  };
}

const FIRST_BLOCK = /```json\s*\n?[\s\S]*?\n?\s*```\s*/;
const OPENING = '```json';

/**
 * The written analysis: the reply without its first JSON block. While the reply
 * streams, a block still open (or its fence still arriving) is left out too, so
 * the raw JSON never flashes up as a code block.
 */
export function analysisBody(reply: string, streaming = false): string {
  if (FIRST_BLOCK.test(reply)) return reply.replace(FIRST_BLOCK, '').trim();
  if (!streaming) return reply.trim();
  const open = reply.indexOf(OPENING);
  if (open >= 0) return reply.slice(0, open).trim();
  const text = reply.trim();
  return OPENING.startsWith(text) ? '' : text;
}

export interface MatchLevel {
  /** The score held to 0..100, for the ring and the label. */
  ring: number;
  color: string;
  label: string;
}

export const RING_LENGTH = 327;

export function matchLevel(score: number): MatchLevel {
  const ring = Math.min(100, Math.max(0, score));
  if (ring >= 70) return { ring, color: '#22c55e', label: 'Strong Match' };
  if (ring >= 40) return { ring, color: '#eab308', label: 'Moderate Match' };
  return { ring, color: '#ef4444', label: 'Weak Match' };
}

export const DESCRIPTION_LIMIT = 50000;
const WARN_ABOVE = 40000;

/** "40,001 / 50,000 characters" past 40,000 characters, else null. */
export function lengthWarning(length: number, locale?: string): string | null {
  return length > WARN_ABOVE ? `${length.toLocaleString(locale)} / 50,000 characters` : null;
}

/** The CV as plain text for the clipboard (without certifications, languages or sponsorship). */
export function cvPlainText(cv: OptimizedCV): string {
  const { contact } = cv;
  let out = `${contact.name}\n${contact.location}\n${contact.phone} | ${contact.email}\n\n`;
  out += `SUMMARY\n${cv.summary}\n\n`;
  out += 'EDUCATION\n';
  for (const e of cv.education) out += `${e.institution}, ${e.location} — ${e.degree} (${e.dates})\n`;
  out += '\nEXPERIENCE\n';
  for (const e of cv.experience) {
    out += `${e.company} (${e.companyLocation}) — ${e.title} (${e.dates})\n`;
    for (const b of e.bullets) out += `  • ${b}\n`;
    out += '\n';
  }
  out += `SKILLS\n${cv.skills.join(', ')}\n`;
  return out;
}

// The mock interview's own texts: the four interview types, the prompts for a
// question, an evaluation and the session summary, and how a reply's score is
// read. All pure, so the exact wording can be checked against what the model gets.

import { roundHalfUp } from '../../lib/score';

export type InterviewType = 'behavioral' | 'technical' | 'system-design' | 'mixed';

export interface InterviewTypeInfo {
  value: InterviewType;
  label: string;
  description: string;
  /** The type's line in the question prompt. */
  questionLine: string;
  /** The type's line in the evaluation prompt; "mixed" has none. */
  evaluationLine: string;
}

export const INTERVIEW_TYPES: readonly InterviewTypeInfo[] = [
  {
    value: 'behavioral',
    label: 'Behavioral',
    description: 'STAR method questions',
    questionLine:
      'Focus on STAR-method questions (Situation, Task, Action, Result). Ask about leadership, conflict, teamwork, or problem-solving.',
    evaluationLine:
      'Evaluate using the STAR method (Situation, Task, Action, Result). Did they clearly describe each component? Was the example specific and relevant?',
  },
  {
    value: 'technical',
    label: 'Technical',
    description: 'Coding & algorithms',
    questionLine: 'Ask a coding or technical problem. Include any necessary context or constraints.',
    evaluationLine: 'Evaluate: correctness of approach, code quality (if applicable), time/space complexity analysis, edge case handling.',
  },
  {
    value: 'system-design',
    label: 'System Design',
    description: 'Architecture problems',
    questionLine: 'Ask a system design question. Specify the scale and requirements.',
    evaluationLine: 'Evaluate: understanding of requirements, scalability considerations, trade-offs discussed, component design clarity.',
  },
  {
    value: 'mixed',
    label: 'Mixed',
    description: 'All question types',
    questionLine: 'Alternate between behavioral, technical, and system design questions.',
    evaluationLine: '',
  },
];

export const MIN_QUESTIONS = 3;
export const MAX_QUESTIONS = 10;
export const DEFAULT_QUESTIONS = 5;
/** The score of a reply that carries no score line. */
export const FALLBACK_SCORE = 50;

export function interviewType(value: InterviewType): InterviewTypeInfo {
  return INTERVIEW_TYPES.find((t) => t.value === value) ?? INTERVIEW_TYPES[0];
}

export function typeLabel(value: InterviewType): string {
  return interviewType(value).label;
}

/** Each type's line where the session's type is that type, else an empty line. */
function typeLines(type: InterviewType, pick: (t: InterviewTypeInfo) => string, types: readonly InterviewTypeInfo[]): string {
  return types.map((t) => (t.value === type ? pick(t) : '')).join('\n');
}

export function questionPrompt(type: InterviewType, resume: string | null | undefined, previous: readonly string[]): string {
  const label = typeLabel(type);
  const resumeBlock = resume && resume.trim() ? `\nCandidate's resume:\n${resume}\n` : '';
  const previousBlock = previous.length ? `\nDo NOT repeat these previous questions:\n- ${previous.join('\n- ')}\n` : '';
  return (
    `You are conducting a ${label} interview. Ask ONE ${label} interview question.${resumeBlock}${previousBlock}\n` +
    `${typeLines(type, (t) => t.questionLine, INTERVIEW_TYPES)}\n\n` +
    'IMPORTANT: Just ask the question directly. Do not include any preamble, numbering, or meta-commentary. Just the interview question.'
  );
}

export function evaluationPrompt(type: InterviewType, question: string, answer: string): string {
  const scored = INTERVIEW_TYPES.filter((t) => t.value !== 'mixed');
  return `Score this interview answer on a scale of 0-100 and provide feedback.

Interview Type: ${typeLabel(type)}
Question: ${question}
Candidate's Answer: ${answer}

${typeLines(type, (t) => t.evaluationLine, scored)}

Respond in EXACTLY this format:
SCORE: [number 0-100]

**Strengths:**
[bullet points]

**Areas for Improvement:**
[bullet points]

**Better Answer Example:**
[brief example of a stronger answer]`;
}

/** The score on a reply's first "SCORE:" line, held to 0..100; 50 when there is none. */
export function parseScore(reply: string): number {
  const match = /SCORE:\s*(\d+)/.exec(reply);
  if (!match) return FALLBACK_SCORE;
  return Math.min(100, Math.max(0, Number.parseInt(match[1], 10)));
}

/** The mean of the scores with a missing score counting 0, rounded halves upward. */
export function averageScore(scores: readonly (number | null)[]): number {
  if (scores.length === 0) return 0;
  const sum = scores.reduce<number>((total, s) => total + (s ?? 0), 0);
  return roundHalfUp(sum / scores.length);
}

export interface TranscriptEntry {
  question: string;
  answer: string;
  score: number | null;
}

export function transcript(entries: readonly TranscriptEntry[]): string {
  return entries.map((q, i) => `Q${i + 1}: ${q.question}\nAnswer: ${q.answer}\nScore: ${q.score ?? 'N/A'}/100`).join('\n\n');
}

export function summaryPrompt(type: InterviewType, entries: readonly TranscriptEntry[], average: number): string {
  return `Summarize this mock ${typeLabel(type)} interview session.

${transcript(entries)}

Average Score: ${average}/100

Provide:
1. **Overall Assessment** - Brief overall evaluation
2. **Top 3 Strengths** - What the candidate did well
3. **Top 3 Areas to Improve** - Most important things to work on
4. **Recommended Practice** - Specific topics or question types to practice

Be encouraging but honest. Keep it concise.`;
}

/**
 * The answer once a spoken passage has been transcribed again: the refined
 * text takes the recognised text's place only while the answer still ends with
 * it; when the user has typed since, the refined text goes on a line of its own
 * so nothing typed is lost.
 */
export function refineAnswer(answer: string, recognised: string, refined: string): string {
  const better = refined.trim();
  if (!better) return answer;
  if (recognised && answer.endsWith(recognised)) return answer.slice(0, answer.length - recognised.length) + better;
  return answer ? `${answer}\n${better}` : better;
}

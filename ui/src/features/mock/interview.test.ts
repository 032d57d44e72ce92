import { describe, expect, it } from 'vitest';
import { averageScore, evaluationPrompt, parseScore, questionPrompt, refineAnswer, summaryPrompt, transcript } from './interview';

const TAIL =
  '\n\nIMPORTANT: Just ask the question directly. Do not include any preamble, numbering, or meta-commentary. Just the interview question.';
const BEHAVIORAL_LINE =
  'Focus on STAR-method questions (Situation, Task, Action, Result). Ask about leadership, conflict, teamwork, or problem-solving.';

describe('question prompt', () => {
  it('first question without a resume: no resume block, no previous questions, the type line in its place', () => {
    expect(questionPrompt('behavioral', null, [])).toBe(
      `You are conducting a Behavioral interview. Ask ONE Behavioral interview question.\n${BEHAVIORAL_LINE}\n\n\n${TAIL}`,
    );
    expect(questionPrompt('technical', '   ', [])).toBe(
      'You are conducting a Technical interview. Ask ONE Technical interview question.\n\n' +
        'Ask a coding or technical problem. Include any necessary context or constraints.\n\n' +
        TAIL,
    );
  });

  it('later questions carry the resume and every earlier question', () => {
    const prompt = questionPrompt('mixed', 'Ten years of Go.', ['First?', 'Second?']);
    expect(prompt).toBe(
      'You are conducting a Mixed interview. Ask ONE Mixed interview question.' +
        "\nCandidate's resume:\nTen years of Go.\n" +
        '\nDo NOT repeat these previous questions:\n- First?\n- Second?\n' +
        '\n\n\n\nAlternate between behavioral, technical, and system design questions.' +
        TAIL,
    );
  });
});

describe('evaluation prompt', () => {
  it('holds the question, the answer and only its own type line', () => {
    const prompt = evaluationPrompt('system-design', 'Design a URL shortener.', 'Use a hash.');
    expect(prompt).toContain("Interview Type: System Design\nQuestion: Design a URL shortener.\nCandidate's Answer: Use a hash.\n\n\n\n");
    expect(prompt).toContain(
      '\nEvaluate: understanding of requirements, scalability considerations, trade-offs discussed, component design clarity.\n\nRespond in EXACTLY this format:\nSCORE: [number 0-100]\n',
    );
    expect(prompt.startsWith('Score this interview answer on a scale of 0-100 and provide feedback.\n\n')).toBe(true);
    expect(prompt.endsWith('**Better Answer Example:**\n[brief example of a stronger answer]')).toBe(true);
  });

  it('a mixed session leaves all three type lines empty', () => {
    const prompt = evaluationPrompt('mixed', 'Q', 'A');
    expect(prompt).toContain("Candidate's Answer: A\n\n\n\n\n\nRespond in EXACTLY this format:");
    expect(prompt).not.toContain('Evaluate');
  });
});

describe('score of a reply', () => {
  it.each([
    ['SCORE: 150\n**Strengths:**', 100],
    ['Score: 85', 50],
    ['SCORE:85', 85],
    ['SCORE:\n  72 points', 72],
    ['no score at all', 50],
    ['SCORE: 0', 0],
    ['SCORE: 99999999999999999999999', 100],
    ['Intro SCORE: 40 then SCORE: 90', 40],
    ['SCORE: -5', 50],
  ])('%j → %i', (reply, score) => {
    expect(parseScore(reply)).toBe(score);
  });
});

describe('average', () => {
  it.each([
    [[70, 85], 78],
    [[80, null], 40],
    [[0, 0, 0], 0],
    [[33, 33, 34], 33],
    [[], 0],
  ])('%j → %i', (scores, average) => {
    expect(averageScore(scores)).toBe(average);
  });
});

describe('summary prompt', () => {
  it('lists every question with its answer and score, N/A when unscored', () => {
    const entries = [
      { question: 'Tell me about a conflict.', answer: 'I listened.', score: 70 },
      { question: 'Lead a team?', answer: 'Yes.', score: null },
    ];
    expect(transcript(entries)).toBe(
      'Q1: Tell me about a conflict.\nAnswer: I listened.\nScore: 70/100\n\nQ2: Lead a team?\nAnswer: Yes.\nScore: N/A/100',
    );
    const prompt = summaryPrompt('behavioral', entries, 35);
    expect(prompt).toBe(
      `Summarize this mock Behavioral interview session.\n\n${transcript(entries)}\n\nAverage Score: 35/100\n\nProvide:\n` +
        '1. **Overall Assessment** - Brief overall evaluation\n' +
        '2. **Top 3 Strengths** - What the candidate did well\n' +
        '3. **Top 3 Areas to Improve** - Most important things to work on\n' +
        '4. **Recommended Practice** - Specific topics or question types to practice\n\n' +
        'Be encouraging but honest. Keep it concise.',
    );
  });
});

describe('a spoken passage transcribed again', () => {
  it.each([
    [
      'replaces the recognised text at the end',
      'I led the team. so we shipped',
      'so we shipped',
      ' So we shipped. ',
      'I led the team. So we shipped.',
    ],
    [
      'keeps text typed after it and adds the refined text on a new line',
      'so we shipped and then I typed more',
      'so we shipped',
      'So we shipped.',
      'so we shipped and then I typed more\nSo we shipped.',
    ],
    ['keeps the answer when the refined text is empty', 'so we shipped', 'so we shipped', '   ', 'so we shipped'],
    ['starts an empty answer with the refined text', '', 'so we shipped', 'So we shipped.', 'So we shipped.'],
  ])('%s', (_name, answer, recognised, refined, expected) => {
    expect(refineAnswer(answer, recognised, refined)).toBe(expected);
  });
});

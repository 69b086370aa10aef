import { stampChangeTime, type FolderRow, type LibraryCounts, type PromptRow } from '../db';

// The examples carry fixed ids and a fixed change time, so every computer seeds the same rows
// and an untouched example never wins over an edited copy. Never change the ids or their prefix.

export const ONBOARDING_KEY = 'onboarding';
export const ONBOARDING_DONE = 'done';
export const ONBOARDING_STAMP = '2026-01-01T00:00:00.000Z';
export const ONBOARDING_ID_PREFIX = '9a7c3e10-5b2d-4f6e-8a31-';

export const ONBOARDING_FOLDER: Readonly<FolderRow> = Object.freeze({
  id: `${ONBOARDING_ID_PREFIX}000000000001`,
  name: 'Getting started',
  parent_id: null,
  created_at: ONBOARDING_STAMP,
});

interface Example {
  id: string;
  title: string;
  tags: readonly string[];
  description: string;
  content: string;
}

const FENCE = '```';
const QUOTES = '"""';

const EXAMPLES: readonly Example[] = [
  {
    id: `${ONBOARDING_ID_PREFIX}000000000101`,
    title: 'Summarize an article',
    tags: ['example', 'writing'],
    description:
      'Start here: Ctrl+Enter runs it in the Runner, where {{article}} and {{audience}} become fields. Ctrl+K finds anything.',
    content:
      'Summarize the article below for {{audience}}.\n' +
      '\n' +
      '- Start with a one-sentence takeaway.\n' +
      '- Then give at most five bullet points.\n' +
      '- Keep names, numbers and dates exactly as written.\n' +
      '\n' +
      'Article:\n' +
      `${QUOTES}\n` +
      '{{article}}\n' +
      QUOTES,
  },
  {
    id: `${ONBOARDING_ID_PREFIX}000000000102`,
    title: 'Review a code change',
    tags: ['example', 'code'],
    description:
      'Paste a diff or a function; pick two or three models to compare their reviews side by side.',
    content:
      'You are a senior {{language}} reviewer. Review the code below.\n' +
      '\n' +
      'List real problems first (bugs, security, data loss), each with the line it is on and a fix.\n' +
      'Then, separately, at most three readability suggestions. Say "No problems found" if there are none.\n' +
      '\n' +
      `${FENCE}{{language}}\n` +
      '{{code}}\n' +
      FENCE,
  },
  {
    id: `${ONBOARDING_ID_PREFIX}000000000103`,
    title: 'Rewrite in a different tone',
    tags: ['example', 'writing'],
    description: "Try temperature in the Runner's Parameters to see how much the wording changes.",
    content:
      'Rewrite the text below in a {{tone}} tone. Keep the meaning and every fact; change only the wording.\n' +
      'Reply with the rewritten text only.\n' +
      '\n' +
      '{{text}}',
  },
  {
    id: `${ONBOARDING_ID_PREFIX}000000000104`,
    title: 'Extract fields as JSON',
    tags: ['example', 'data'],
    description: 'A structured-output prompt: compare which models return valid JSON every time.',
    content:
      'Extract these fields from the text: {{fields}}.\n' +
      '\n' +
      "Reply with one JSON object and nothing else. Use null for a field the text doesn't mention.\n" +
      "Don't guess.\n" +
      '\n' +
      'Text:\n' +
      '{{text}}',
  },
  {
    id: `${ONBOARDING_ID_PREFIX}000000000105`,
    title: 'Name ideas',
    tags: ['example'],
    description: 'Each save keeps the previous text under Versions, with a line-by-line diff.',
    content:
      'Suggest {{count}} names for {{product}}.\n' +
      'For each: the name, then one line on why it fits. Avoid names of existing well-known products.',
  },
];

/** The five examples as complete rows, in order; fresh objects on every call. */
export function onboardingPrompts(): PromptRow[] {
  return EXAMPLES.map((e) => ({
    id: e.id,
    title: e.title,
    content: e.content,
    folder_id: ONBOARDING_FOLDER.id,
    tags: [...e.tags],
    description: e.description,
    is_favorite: false,
    use_count: 0,
    last_used_at: null,
    created_at: ONBOARDING_STAMP,
    updated_at: ONBOARDING_STAMP,
  }));
}

/** Seeds only a library with nothing in it, and never once the step has run. */
export function shouldSeed(setting: string, counts: LibraryCounts): boolean {
  if (setting === ONBOARDING_DONE) return false;
  return counts.prompts === 0 && counts.runs === 0 && counts.folders === 0;
}

/** Gives the inserted examples the fixed change time: prompts first, then the folder. */
export function stampOnboardingRows(): Promise<void> {
  return stampChangeTime(
    EXAMPLES.map((e) => e.id),
    [ONBOARDING_FOLDER.id],
    ONBOARDING_STAMP,
  );
}

import { describe, expect, it } from 'vitest';
import { insertFolder, insertPrompt, openLibraryDb, selectPrompts } from '../db';
import { hostExecutable, setupHost } from '../test/host';
import {
  ONBOARDING_FOLDER,
  ONBOARDING_STAMP,
  onboardingPrompts,
  shouldSeed,
  stampOnboardingRows,
} from './onboarding';

const Q3 = '"""';
const B3 = '```';

// The texts line by line, as users see them; any changed character or a trailing newline fails.
const EXPECTED = [
  {
    id: '9a7c3e10-5b2d-4f6e-8a31-000000000101',
    title: 'Summarize an article',
    tags: ['example', 'writing'],
    description:
      'Start here: Ctrl+Enter runs it in the Runner, where {{article}} and {{audience}} become fields. Ctrl+K finds anything.',
    lines: [
      'Summarize the article below for {{audience}}.',
      '',
      '- Start with a one-sentence takeaway.',
      '- Then give at most five bullet points.',
      '- Keep names, numbers and dates exactly as written.',
      '',
      'Article:',
      Q3,
      '{{article}}',
      Q3,
    ],
  },
  {
    id: '9a7c3e10-5b2d-4f6e-8a31-000000000102',
    title: 'Review a code change',
    tags: ['example', 'code'],
    description:
      'Paste a diff or a function; pick two or three models to compare their reviews side by side.',
    lines: [
      'You are a senior {{language}} reviewer. Review the code below.',
      '',
      'List real problems first (bugs, security, data loss), each with the line it is on and a fix.',
      'Then, separately, at most three readability suggestions. Say "No problems found" if there are none.',
      '',
      B3 + '{{language}}',
      '{{code}}',
      B3,
    ],
  },
  {
    id: '9a7c3e10-5b2d-4f6e-8a31-000000000103',
    title: 'Rewrite in a different tone',
    tags: ['example', 'writing'],
    description: "Try temperature in the Runner's Parameters to see how much the wording changes.",
    lines: [
      'Rewrite the text below in a {{tone}} tone. Keep the meaning and every fact; change only the wording.',
      'Reply with the rewritten text only.',
      '',
      '{{text}}',
    ],
  },
  {
    id: '9a7c3e10-5b2d-4f6e-8a31-000000000104',
    title: 'Extract fields as JSON',
    tags: ['example', 'data'],
    description: 'A structured-output prompt: compare which models return valid JSON every time.',
    lines: [
      'Extract these fields from the text: {{fields}}.',
      '',
      "Reply with one JSON object and nothing else. Use null for a field the text doesn't mention.",
      "Don't guess.",
      '',
      'Text:',
      '{{text}}',
    ],
  },
  {
    id: '9a7c3e10-5b2d-4f6e-8a31-000000000105',
    title: 'Name ideas',
    tags: ['example'],
    description: 'Each save keeps the previous text under Versions, with a line-by-line diff.',
    lines: [
      'Suggest {{count}} names for {{product}}.',
      'For each: the name, then one line on why it fits. Avoid names of existing well-known products.',
    ],
  },
];

describe('onboarding examples', () => {
  it('the folder is fixed', () => {
    expect(ONBOARDING_FOLDER).toEqual({
      id: '9a7c3e10-5b2d-4f6e-8a31-000000000001',
      name: 'Getting started',
      parent_id: null,
      created_at: '2026-01-01T00:00:00.000Z',
    });
  });

  it('the five prompts are exactly these rows, in order', () => {
    expect(onboardingPrompts()).toStrictEqual(
      EXPECTED.map((e) => ({
        id: e.id,
        title: e.title,
        content: e.lines.join('\n'),
        folder_id: '9a7c3e10-5b2d-4f6e-8a31-000000000001',
        tags: e.tags,
        description: e.description,
        is_favorite: false,
        use_count: 0,
        last_used_at: null,
        created_at: '2026-01-01T00:00:00.000Z',
        updated_at: '2026-01-01T00:00:00.000Z',
      })),
    );
  });

  it('texts are plain ASCII and end without a line feed', () => {
    for (const p of onboardingPrompts()) {
      // Typographic quotes or dashes would slip past a careless edit; the texts have none.
      expect(p.content + p.description + p.title).toMatch(/^[\x20-\x7e\n]*$/);
      expect(p.content.endsWith('\n')).toBe(false);
    }
  });

  it('every call makes fresh rows', () => {
    const first = onboardingPrompts();
    first[0].tags.push('mine');
    first[0].title = 'Changed';
    const second = onboardingPrompts();
    expect(second[0].tags).toEqual(['example', 'writing']);
    expect(second[0].title).toBe('Summarize an article');
  });

  const EMPTY = { prompts: 0, runs: 0, folders: 0 };
  it.each([
    { setting: '', counts: EMPTY, want: true, why: 'a fresh library' },
    { setting: 'done', counts: EMPTY, want: false, why: 'an emptied library after the step ran' },
    { setting: '', counts: { ...EMPTY, folders: 1 }, want: false, why: 'one folder' },
    { setting: '', counts: { ...EMPTY, prompts: 1 }, want: false, why: 'one prompt' },
    { setting: '', counts: { ...EMPTY, runs: 1 }, want: false, why: 'a single run' },
    { setting: 'other', counts: EMPTY, want: true, why: 'an unknown setting value' },
  ])('shouldSeed for $why: $want', ({ setting, counts, want }) => {
    expect(shouldSeed(setting, counts)).toBe(want);
  });
});

describe.skipIf(!hostExecutable())('stamping the onboarding examples in the library', () => {
  setupHost();

  it('keeps the fixed change time while the rows stay unsynced changes', async () => {
    await insertFolder(ONBOARDING_FOLDER);
    for (const p of onboardingPrompts()) await insertPrompt(p);
    await stampOnboardingRows();

    const db = await openLibraryDb();
    const rows = await db.select<Record<string, unknown>>(
      "SELECT id, modified_at, rev, synced_rev FROM prompts UNION ALL SELECT id, modified_at, rev, synced_rev FROM folders ORDER BY id",
    );
    expect(rows).toHaveLength(6);
    for (const row of rows) {
      expect(row).toMatchObject({ modified_at: ONBOARDING_STAMP, rev: 2, synced_rev: 0 });
    }
    // The texts survive the round trip through the database unchanged.
    const stored = await selectPrompts();
    const byId = new Map(stored.map((p) => [p.id, p]));
    for (const p of onboardingPrompts()) expect(byId.get(p.id)).toEqual(p);
  });
});

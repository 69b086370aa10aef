import type { PromptRow } from '../../db';

/** The editor's own copy of the fields a save writes. */
export interface EditorFields {
  title: string;
  content: string;
  folder: string | null;
  description: string;
  tags: readonly string[];
}

export function fieldsOf(prompt: PromptRow): EditorFields {
  return {
    title: prompt.title,
    content: prompt.content,
    folder: prompt.folder_id,
    description: prompt.description,
    tags: prompt.tags,
  };
}

// Item by item: a synced tag may hold a space, so ["a b"] and ["a", "b"] must differ.
function sameTags(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((tag, i) => tag === b[i]);
}

export function sameFields(a: EditorFields, b: EditorFields): boolean {
  return (
    a.title === b.title &&
    a.content === b.content &&
    a.folder === b.folder &&
    a.description === b.description &&
    sameTags(a.tags, b.tags)
  );
}

/** True when the copy holds something the stored prompt doesn't. */
export function isDirty(copy: EditorFields, stored: PromptRow): boolean {
  return !sameFields(copy, fieldsOf(stored));
}

/** The row a save or an export sees: the stored prompt with the copy laid over it. */
export function withFields(prompt: PromptRow, fields: EditorFields): PromptRow {
  return {
    ...prompt,
    title: fields.title,
    content: fields.content,
    folder_id: fields.folder,
    description: fields.description,
    tags: [...fields.tags],
  };
}

/** The suggested Markdown file name: the title's ASCII letters and digits, runs of anything else as "-". */
export function markdownFileName(title: string): string {
  const stem = title
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '')
    .toLowerCase();
  return `${stem || 'prompt'}.md`;
}

const CHIP = /\{\{(\w+)\}\}/g;

/** The editor's chips: placeholders made of word characters only, each once, first seen first. */
export function chipNames(text: string): string[] {
  const names = new Set<string>();
  for (const match of text.matchAll(CHIP)) names.add(match[1]);
  return [...names];
}

/** The question's message before a delete; `runs` is null when they couldn't be counted. */
export function deleteMessage(runs: number | null): string {
  if (runs === null) return 'Its version history and any runs in History are deleted too.';
  if (runs === 0) return 'Its version history is deleted too.';
  return `Its version history and ${runs} run${runs === 1 ? '' : 's'} in History are deleted too.`;
}

import type { FolderRow, PromptRow } from '../db';
import { folderPath } from '../library/folderTree';

/** The one rule for tag text: trimmed, lower case, white space runs as "-", no leading "#". */
export function normalizeTag(text: string): string {
  const tag = text.trim().toLowerCase().replace(/\s+/g, '-');
  return tag.startsWith('#') ? tag.slice(1) : tag;
}

const MARKER_OPEN = '<!-- vespra:prompt ';
const MARKER_CLOSE = ' -->';

// "--" would end the comment early; the JSON escape reads back as the same hyphen.
function markerJson(meta: Record<string, unknown>): string {
  return JSON.stringify(meta).replaceAll('--', '-\\u002d');
}

/** One prompt as a Markdown section: marker line, heading, quoted description, the text. */
export function promptToMarkdown(prompt: PromptRow, folders: readonly FolderRow[]): string {
  const meta: Record<string, unknown> = {};
  if (prompt.folder_id != null && folders.some((f) => f.id === prompt.folder_id)) {
    meta.folder = folderPath(folders, prompt.folder_id);
  }
  if (prompt.tags.length > 0) meta.tags = prompt.tags;
  if (prompt.is_favorite) meta.favorite = true;
  meta.description = prompt.description;

  const lines = [`${MARKER_OPEN}${markerJson(meta)}${MARKER_CLOSE}`, `# ${prompt.title}`, ''];
  if (prompt.description !== '') {
    for (const line of prompt.description.split('\n')) lines.push(`> ${line}`.trimEnd());
    lines.push('');
  }
  lines.push(prompt.content);
  return `${lines.join('\n')}\n`;
}

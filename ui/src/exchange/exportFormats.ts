import type { FolderRow, PromptRow, VersionRow } from '../db';
import { folderPath } from '../library/folderTree';
import type { ExportVersion, LibraryExport, MarkdownMeta } from './exchangeTypes';

export const MARKER_START = '<!-- vespra:prompt';
export const MARKER_END = ' -->';

/** The whole library as the JSON export holds it, folders and prompts in the store's order. */
export function buildLibraryExport(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
  versions: readonly VersionRow[],
  time: Date = new Date(),
): LibraryExport {
  const folderIds = new Set(folders.map((f) => f.id));
  const inExport = (id: string | null) => (id != null && folderIds.has(id) ? id : null);
  // Versions arrive oldest first; grouping keeps that order per prompt.
  const byPrompt = new Map<string, ExportVersion[]>();
  for (const v of versions) {
    const list = byPrompt.get(v.prompt_id);
    const entry = { content: v.content, createdAt: v.created_at };
    if (list) list.push(entry);
    else byPrompt.set(v.prompt_id, [entry]);
  }
  return {
    format: 'vespra-export',
    version: 1,
    exportedAt: time.toISOString(),
    folders: folders.map((f) => ({
      id: f.id,
      name: f.name,
      parentId: inExport(f.parent_id),
      createdAt: f.created_at,
    })),
    prompts: prompts.map((p) => ({
      id: p.id,
      title: p.title,
      description: p.description,
      content: p.content,
      folderId: inExport(p.folder_id),
      tags: [...p.tags],
      isFavorite: p.is_favorite,
      useCount: p.use_count,
      lastUsedAt: p.last_used_at,
      createdAt: p.created_at,
      updatedAt: p.updated_at,
      versions: byPrompt.get(p.id) ?? [],
    })),
  };
}

/** "vespra-12-prompts-2026-03-01.json" */
export function exportFileName(count: number, extension: string, time: Date = new Date()): string {
  const day = time.toISOString().slice(0, 10);
  return `vespra-${count}-prompt${count === 1 ? '' : 's'}-${day}.${extension}`;
}

// One line of JSON that can't end the comment early: no two hyphens in a row anywhere.
function markerJson(meta: MarkdownMeta): string {
  return JSON.stringify(meta).replaceAll('--', '-\\u002d');
}

/** One prompt as a Markdown section: marker, heading, quoted description, content. */
export function promptToMarkdown(prompt: PromptRow, folders: readonly FolderRow[]): string {
  const path = prompt.folder_id != null ? folderPath(folders, prompt.folder_id) : '';
  const meta: MarkdownMeta = {
    ...(path !== '' ? { folder: path } : {}),
    ...(prompt.tags.length > 0 ? { tags: [...prompt.tags] } : {}),
    ...(prompt.is_favorite ? { favorite: true as const } : {}),
    description: prompt.description,
  };
  const lines = [`${MARKER_START} ${markerJson(meta)}${MARKER_END}`, `# ${prompt.title}`, ''];
  if (prompt.description !== '') {
    for (const line of prompt.description.split('\n')) lines.push(`> ${line}`.trimEnd());
    lines.push('');
  }
  lines.push(prompt.content);
  return `${lines.join('\n')}\n`;
}

/** Every prompt's section in the store's order, one empty line between sections. */
export function libraryToMarkdown(prompts: readonly PromptRow[], folders: readonly FolderRow[]): string {
  return prompts.map((p) => promptToMarkdown(p, folders)).join('\n');
}

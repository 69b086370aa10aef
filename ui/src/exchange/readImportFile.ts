import { effectiveParents } from '../library/folderTree';
import {
  asObject,
  count,
  field,
  flag,
  listField,
  nonEmptyText,
  objectList,
  textField,
  textMembers,
  valueText,
  type FileObject,
} from './fileFields';
import {
  ImportReadError,
  type ExportVersion,
  type ImportSource,
  type SourceFolder,
  type SourcePrompt,
} from './exchangeTypes';
import { readMarkdownFile } from './readMarkdown';

export const STASHEL_ROOT_ID = 'stashel:root';
export const STASHEL_ROOT_NAME = 'From Stashel';

/**
 * Reads one picked file: a ".json" name as the own or Stashel export, any other as Markdown or
 * plain text. Fails with an ImportReadError naming the file, and with nothing else.
 */
export function readImportFile(name: string, text: string): ImportSource {
  if (!name.toLowerCase().endsWith('.json')) return readMarkdownFile(name, text);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new ImportReadError(`${name} isn't valid JSON.`);
  }
  const data = asObject(parsed);
  const format = field(data, 'format');
  const version = field(data, 'version');
  if (format === 'vespra-export') {
    if (version !== 1) {
      throw new ImportReadError(
        `${name} is from a newer Vespra (export version ${valueText(version)}). Update Vespra first.`,
      );
    }
    return readOwnExport(data);
  }
  if (format === 'stashel-export') {
    if (version !== 1) {
      throw new ImportReadError(`${name} is from a newer Stashel (export version ${valueText(version)}).`);
    }
    return readStashelExport(data);
  }
  throw new ImportReadError(`${name} isn't an Vespra or Stashel export.`);
}

// The prompt fields both JSON exports share.
function promptFields(p: FileObject): Omit<SourcePrompt, 'folderId' | 'tags' | 'versions'> {
  const title = textField(p, 'title');
  return {
    id: nonEmptyText(p, 'id'),
    title: title ?? 'Untitled',
    description: textField(p, 'description') ?? '',
    content: textField(p, 'content') ?? '',
    isFavorite: flag(p, 'isFavorite'),
    useCount: count(p, 'useCount'),
    lastUsedAt: nonEmptyText(p, 'lastUsedAt') ?? null,
    createdAt: nonEmptyText(p, 'createdAt'),
    updatedAt: nonEmptyText(p, 'updatedAt'),
  };
}

function versionsOf(p: FileObject, timeKey: string): ExportVersion[] {
  const versions: ExportVersion[] = [];
  for (const v of objectList(p, 'versions')) {
    const content = textField(v, 'content');
    if (content !== undefined) versions.push({ content, createdAt: textField(v, timeKey) ?? '' });
  }
  return versions;
}

/** The application's own export ("vespra-export", version 1). */
export function readOwnExport(data: FileObject): ImportSource {
  const folders: SourceFolder[] = [];
  for (const f of objectList(data, 'folders')) {
    const id = nonEmptyText(f, 'id');
    const name = nonEmptyText(f, 'name');
    if (id === undefined || name === undefined) continue;
    folders.push({
      id,
      name,
      parentId: nonEmptyText(f, 'parentId') ?? null,
      createdAt: nonEmptyText(f, 'createdAt'),
    });
  }
  const prompts = objectList(data, 'prompts').map((p) => ({
    ...promptFields(p),
    folderId: nonEmptyText(p, 'folderId') ?? null,
    tags: textMembers(listField(p, 'tags')),
    versions: versionsOf(p, 'createdAt'),
  }));
  return { source: 'vespra', folders, prompts };
}

/** Stashel's export: every snippet arrives inside "From Stashel" or a folder below it. */
export function readStashelExport(data: FileObject): ImportSource {
  const root: SourceFolder = { id: STASHEL_ROOT_ID, name: STASHEL_ROOT_NAME, parentId: null };
  const tagNames = new Map<string, string>();
  for (const t of objectList(data, 'tags')) tagNames.set(textField(t, 'id') ?? '', textField(t, 'name') ?? '');

  const added: SourceFolder[] = [];
  for (const f of objectList(data, 'folders')) {
    const id = nonEmptyText(f, 'id');
    const name = nonEmptyText(f, 'name');
    // A folder claiming the root's id would become its own parent.
    if (id === undefined || name === undefined || id === STASHEL_ROOT_ID) continue;
    added.push({
      id,
      name,
      parentId: nonEmptyText(f, 'parentId') ?? STASHEL_ROOT_ID,
      createdAt: nonEmptyText(f, 'createdAt'),
    });
  }
  const addedIds = new Set(added.map((f) => f.id));
  for (const f of added) {
    if (f.parentId !== STASHEL_ROOT_ID && !addedIds.has(f.parentId!)) f.parentId = STASHEL_ROOT_ID;
  }
  // Folders that name each other as parents would end up beside the root; they go under it.
  const parents = effectiveParents(
    [root, ...added].map((f) => ({ id: f.id, name: f.name, parent_id: f.parentId, created_at: '' })),
  );
  for (const f of added) if (parents.get(f.id) == null) f.parentId = STASHEL_ROOT_ID;

  const prompts = objectList(data, 'snippets').map((s) => {
    const folderId = nonEmptyText(s, 'folderId');
    const tags: string[] = [];
    for (const tagId of listField(s, 'tagIds')) {
      const tag = typeof tagId === 'string' ? tagNames.get(tagId) : undefined;
      if (tag) tags.push(tag);
    }
    return {
      ...promptFields(s),
      folderId: folderId !== undefined && addedIds.has(folderId) ? folderId : STASHEL_ROOT_ID,
      tags,
      versions: versionsOf(s, 'savedAt'),
    };
  });
  return { source: 'stashel', folders: [root, ...added], prompts };
}

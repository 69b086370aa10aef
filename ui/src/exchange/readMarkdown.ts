import { asObject, field, textMembers, type FileObject } from './fileFields';
import { ImportReadError, type ImportSource, type SourceFolder, type SourcePrompt } from './exchangeTypes';
import { MARKER_START } from './exportFormats';

// A whole marker line: the opening, optionally one space and {…} metadata, the closing, then
// nothing but spaces and tabs. The "s" flag lets the metadata hold any character.
const MARKER_LINE = /^<!-- vespra:prompt(?: (\{.*\}))? -->[ \t]*$/s;
const HEADING = /^#\s+(.*)$/s;
const FOLDER_SEPARATOR = ' / ';

/** The metadata of a marker line (an empty object when it has none or it doesn't parse), or null. */
export function markerMeta(line: string): FileObject | null {
  if (!line.startsWith(MARKER_START)) return null;
  const match = MARKER_LINE.exec(line);
  if (!match) return null;
  if (match[1] === undefined) return {};
  try {
    return asObject(JSON.parse(match[1]));
  } catch {
    return {};
  }
}

const isBlank = (line: string) => line.trim() === '';

export interface MarkdownSection {
  title: string;
  description: string;
  content: string;
}

/** One section: an optional "# " heading, an optional quoted description, then the content. */
export function parseMarkdownSection(
  text: string,
  meta: FileObject | null,
  defaultTitle: string,
): MarkdownSection {
  const lines = text.split('\n');
  let i = 0;
  const skipBlank = () => {
    while (i < lines.length && isBlank(lines[i])) i++;
  };
  skipBlank();
  let heading: string | null = null;
  const headingMatch = i < lines.length ? HEADING.exec(lines[i]) : null;
  if (headingMatch) {
    heading = headingMatch[1].trim();
    i++;
    skipBlank();
  }
  let description = '';
  const metaDescription = meta ? field(meta, 'description') : undefined;
  const quoted = meta
    ? metaDescription !== undefined && metaDescription !== null && metaDescription !== ''
    : heading !== null;
  if (quoted && i < lines.length && lines[i].startsWith('>')) {
    const gathered: string[] = [];
    while (i < lines.length && lines[i].startsWith('>')) {
      const rest = lines[i].slice(1);
      gathered.push(rest.startsWith(' ') ? rest.slice(1) : rest);
      i++;
    }
    description = gathered.join('\n');
    skipBlank();
  }
  if (typeof metaDescription === 'string') description = metaDescription;
  const content = lines.slice(i).join('\n').replace(/\n+$/, '');
  return { title: heading ? heading : defaultTitle, description, content };
}

function defaultTitleOf(name: string): string {
  return name.replace(/\.(md|markdown|txt)$/i, '') || 'Imported prompt';
}

// Folder ids of this file: "md:" and the lower-case path, each part escaped so that a "/" inside a
// name can't be mistaken for a level.
const keyPart = (part: string) => part.toLowerCase().replaceAll('%', '%25').replaceAll('/', '%2F');

/** Markdown or plain text: one prompt per marker section, the text before the first marker too. */
export function readMarkdownFile(name: string, text: string): ImportSource {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const sections: Array<{ meta: FileObject | null; lines: string[] }> = [{ meta: null, lines: [] }];
  for (const line of lines) {
    const meta = markerMeta(line);
    if (meta) sections.push({ meta, lines: [] });
    else sections[sections.length - 1].lines.push(line);
  }
  const defaultTitle = defaultTitleOf(name);
  const folders: SourceFolder[] = [];
  const folderIds = new Map<string, string>();
  const prompts: SourcePrompt[] = [];
  for (const section of sections) {
    const sectionText = section.lines.join('\n');
    if (!section.meta && isBlank(sectionText)) continue;
    const meta = section.meta ?? {};
    const { title, description, content } = parseMarkdownSection(sectionText, section.meta, defaultTitle);

    const folder = field(meta, 'folder');
    if (folder !== undefined && typeof folder !== 'string') {
      throw new ImportReadError(`${name} has a prompt marker whose folder isn't text.`);
    }
    let folderId: string | null = null;
    let key = '';
    for (const part of (folder ?? '').split(FOLDER_SEPARATOR)) {
      const trimmed = part.trim();
      if (trimmed === '') continue;
      key = key === '' ? keyPart(trimmed) : `${key}/${keyPart(trimmed)}`;
      let id = folderIds.get(key);
      if (id === undefined) {
        id = `md:${key}`;
        folderIds.set(key, id);
        folders.push({ id, name: trimmed, parentId: folderId });
      }
      folderId = id;
    }
    const tags = field(meta, 'tags');
    prompts.push({
      title,
      description,
      content,
      folderId,
      tags: Array.isArray(tags) ? textMembers(tags) : [],
      isFavorite: field(meta, 'favorite') === true,
      versions: [],
    });
  }
  if (prompts.length === 0) throw new ImportReadError(`${name} has no prompt in it.`);
  return { source: 'markdown', folders, prompts };
}

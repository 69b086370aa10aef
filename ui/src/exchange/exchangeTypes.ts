import type { FolderRow, PromptRow, VersionRow } from '../db';

// The library's file formats and what the readers and the planner hand on.

/** The whole-library JSON file; the keys in this order. */
export interface LibraryExport {
  format: 'vespra-export';
  version: 1;
  exportedAt: string;
  folders: ExportFolder[];
  prompts: ExportPrompt[];
}

export interface ExportFolder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: string;
}

export interface ExportVersion {
  content: string;
  createdAt: string;
}

export interface ExportPrompt {
  id: string;
  title: string;
  description: string;
  content: string;
  folderId: string | null;
  tags: string[];
  isFavorite: boolean;
  useCount: number;
  lastUsedAt: string | null;
  createdAt: string;
  updatedAt: string;
  versions: ExportVersion[];
}

/** The hidden metadata of one Markdown section, keys in this order. */
export interface MarkdownMeta {
  folder?: string;
  tags?: string[];
  favorite?: true;
  description: string;
}

/** The snippet application's export, as far as it is read (everything else is ignored). */
export interface StashelExport {
  format: 'stashel-export';
  version: 1;
  tags: Array<{ id: string; name: string }>;
  folders: Array<{ id: string; name: string; parentId: string | null; createdAt?: string }>;
  snippets: Array<{
    id: string;
    title: string;
    description: string;
    content: string;
    folderId: string | null;
    tagIds: string[];
    isFavorite: boolean;
    useCount: number;
    lastUsedAt: string | null;
    createdAt: string;
    updatedAt: string;
    versions: Array<{ content: string; savedAt: string }>;
  }>;
}

export type SourceKind = 'vespra' | 'stashel' | 'markdown';

export interface SourceFolder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt?: string;
}

export interface SourcePrompt {
  id?: string;
  title: string;
  description: string;
  content: string;
  folderId: string | null;
  tags: string[];
  isFavorite: boolean;
  useCount?: number;
  lastUsedAt?: string | null;
  createdAt?: string;
  updatedAt?: string;
  versions: ExportVersion[];
}

/** What a reader found in one file. */
export interface ImportSource {
  source: SourceKind;
  folders: SourceFolder[];
  prompts: SourcePrompt[];
}

/** New rows for an import, parents before children; `skipped` counts prompts already present. */
export interface ImportPlan {
  folders: FolderRow[];
  prompts: PromptRow[];
  versions: VersionRow[];
  skipped: number;
}

/** A reader's failure: the message names the file as it was picked. */
export class ImportReadError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ImportReadError';
  }
}

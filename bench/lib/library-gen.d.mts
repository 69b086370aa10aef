// Types of library-gen.mjs for the page's tests, which use it for their fixtures.
export interface GeneratedFolder {
  id: string;
  name: string;
  parent_id: string | null;
  created_at: string;
}

export interface GeneratedPrompt {
  id: string;
  title: string;
  content: string;
  folder_id: string | null;
  tags: string[];
  description: string;
  is_favorite: boolean;
  use_count: number;
  last_used_at: string | null;
  created_at: string;
  updated_at: string;
}

export function generateLibrary(options?: {
  seed?: number;
  prompts?: number;
  folders?: number;
  levels?: number;
}): { folders: GeneratedFolder[]; prompts: GeneratedPrompt[] };

export const libraryGenSource: string;

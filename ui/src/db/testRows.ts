import type { PromptRow } from './rows';

// A complete prompt row for tests; `patch` overrides any field.
export function samplePrompt(id: string, patch: Partial<PromptRow> = {}): PromptRow {
  return {
    id,
    title: `Title ${id}`,
    content: `Content ${id}`,
    folder_id: null,
    tags: [],
    description: '',
    is_favorite: false,
    use_count: 0,
    last_used_at: null,
    created_at: '2026-02-01T10:00:00.000Z',
    updated_at: '2026-02-01T10:00:00.000Z',
    ...patch,
  };
}

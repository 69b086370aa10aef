import type { FolderRow, PromptRow } from '../db';
import { folderPath } from '../library/folderTree';
import { searchPrompts } from '../library/search';
import type { PaletteCommand } from './commands';

/** The most prompts the palette lists for a query. */
export const PALETTE_PROMPT_LIMIT = 50;
/** Prompts listed under the commands while the query is empty. */
const RECENT_SHOWN = 8;
/** Commands listed above the prompts for a query. */
const QUERY_COMMANDS = 5;
const SUBLINE_CHARS = 80;

export type PaletteItem =
  | { kind: 'command'; command: PaletteCommand }
  | { kind: 'prompt'; prompt: PromptRow };

const textDesc = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

const recentOrders = new WeakMap<readonly PromptRow[], readonly PromptRow[]>();

/** Last use first (never used counts as ""), then last save; compared as text. */
export function recentUseOrder(prompts: readonly PromptRow[]): readonly PromptRow[] {
  let order = recentOrders.get(prompts);
  if (!order) {
    order = [...prompts].sort(
      (a, b) =>
        textDesc(a.last_used_at ?? '', b.last_used_at ?? '') || textDesc(a.updated_at, b.updated_at),
    );
    recentOrders.set(prompts, order);
  }
  return order;
}

/** Commands whose label holds every word, then the prompts, as the palette lists them. */
export function paletteItems(
  commands: readonly PaletteCommand[],
  prompts: readonly PromptRow[],
  query: string,
): PaletteItem[] {
  const normalized = query.trim().toLowerCase();
  const words = normalized.split(/\s+/).filter((w) => w !== '');
  const matching = commands.filter((c) => {
    const label = c.label.toLowerCase();
    return words.every((w) => label.includes(w));
  });
  const shownCommands = normalized === '' ? matching : matching.slice(0, QUERY_COMMANDS);
  const candidates = normalized === '' ? recentUseOrder(prompts) : searchPrompts(prompts, normalized);
  const shownPrompts = candidates.slice(0, normalized === '' ? RECENT_SHOWN : PALETTE_PROMPT_LIMIT);
  return [
    ...shownCommands.map((command): PaletteItem => ({ kind: 'command', command })),
    ...shownPrompts.map((prompt): PaletteItem => ({ kind: 'prompt', prompt })),
  ];
}

/** "Folder / Path · first line", the line from the description, else the content. */
export function promptSubline(prompt: PromptRow, folders: readonly FolderRow[]): string {
  const path = prompt.folder_id ? folderPath(folders, prompt.folder_id) : '';
  const source = prompt.description !== '' ? prompt.description : prompt.content;
  const line = source.split(/\r?\n/).find((l) => l.trim() !== '')?.trim() ?? '';
  const cut = Array.from(line).slice(0, SUBLINE_CHARS).join('');
  return path ? `${path} · ${cut}` : cut;
}

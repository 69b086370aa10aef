export type ShortcutGroup = 'Anywhere' | 'Library' | 'Runner' | 'Evaluate';

export interface Shortcut {
  keys: string;
  action: string;
  group: ShortcutGroup;
}

/** The groups in the order the cheat sheet shows them. */
export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = ['Anywhere', 'Library', 'Runner', 'Evaluate'];

/** The cheat sheet's rows. The Anywhere keys are handled by the frame, the others by their views. */
export const SHORTCUTS: readonly Shortcut[] = [
  { keys: 'Ctrl+K', action: 'Command palette: find a prompt or run a command', group: 'Anywhere' },
  { keys: 'Ctrl+N', action: 'New prompt', group: 'Anywhere' },
  { keys: 'Ctrl+1 … Ctrl+5', action: 'Library, Runner, Evaluate, History, Settings', group: 'Anywhere' },
  { keys: '? or Ctrl+/', action: 'This cheat sheet', group: 'Anywhere' },
  { keys: 'Ctrl+S', action: 'Save the prompt (the previous text becomes a version)', group: 'Library' },
  { keys: 'Ctrl+Enter', action: 'Run the prompt in the Runner', group: 'Library' },
  { keys: 'Ctrl+Shift+N', action: 'New folder', group: 'Library' },
  { keys: '/', action: 'Focus the search box', group: 'Library' },
  { keys: 'J / ↓, K / ↑', action: 'Next / previous prompt in the list', group: 'Library' },
  { keys: 'F', action: 'Star or unstar the open prompt', group: 'Library' },
  { keys: 'Ctrl+Enter', action: 'Run', group: 'Runner' },
  { keys: 'Esc', action: 'Stop a running run', group: 'Runner' },
  { keys: 'Ctrl+Enter', action: 'Run the batch (on the new batch form)', group: 'Evaluate' },
];

import { diffLines } from 'diff';

export type DiffLineType = 'add' | 'remove' | 'equal';

/** One line of either text, without its line feed. */
export interface DiffLine {
  type: DiffLineType;
  text: string;
}

/** Unchanged lines left out of a folded diff. */
export interface DiffFold {
  type: 'fold';
  count: number;
}

export type DiffRow = DiffLine | DiffFold;

export interface DiffStats {
  added: number;
  removed: number;
}

/** Unchanged lines kept on each side of a change when a diff is folded. */
export const DIFF_CONTEXT = 3;

// Without a final line feed, jsdiff would count a last line that gains one as changed.
function endWithLineFeed(text: string): string {
  return text === '' || text.endsWith('\n') ? text : `${text}\n`;
}

/** The line diff of two texts, in text order; white space and line ends count. */
export function lineDiff(oldText: string, newText: string): DiffLine[] {
  const out: DiffLine[] = [];
  for (const part of diffLines(endWithLineFeed(oldText), endWithLineFeed(newText))) {
    const type: DiffLineType = part.added ? 'add' : part.removed ? 'remove' : 'equal';
    const pieces = part.value.split('\n');
    if (pieces[pieces.length - 1] === '') pieces.pop();
    for (const text of pieces) out.push({ type, text });
  }
  return out;
}

/**
 * Folds the unchanged lines away from the changes, keeping `context` lines next to each change.
 * A fold always hides at least two lines; a diff without changes comes back whole.
 */
export function collapseDiff(lines: readonly DiffLine[], context = DIFF_CONTEXT): DiffRow[] {
  const out: DiffRow[] = [];
  let runStart = 0; // the unchanged run is lines[runStart, i)
  let changed = false;

  const emit = (from: number, to: number) => {
    for (let k = from; k < to; k++) out.push(lines[k]);
  };
  const closeRun = (end: number, keepStart: number, keepEnd: number) => {
    const length = end - runStart;
    if (length > keepStart + keepEnd + 1) {
      emit(runStart, runStart + keepStart);
      out.push({ type: 'fold', count: length - keepStart - keepEnd });
      emit(end - keepEnd, end);
    } else {
      emit(runStart, end);
    }
  };

  for (let i = 0; i < lines.length; i++) {
    if (lines[i].type === 'equal') continue;
    closeRun(i, changed ? context : 0, context);
    out.push(lines[i]);
    changed = true;
    runStart = i + 1;
  }
  if (changed) closeRun(lines.length, context, 0);
  else emit(0, lines.length);
  return out;
}

export function diffStats(lines: readonly DiffLine[]): DiffStats {
  let added = 0;
  let removed = 0;
  for (const line of lines) {
    if (line.type === 'add') added++;
    else if (line.type === 'remove') removed++;
  }
  return { added, removed };
}

export interface TextDiff {
  lines: DiffLine[];
  stats: DiffStats;
}

// A view and its header both need the diff of the same pair; the texts can be long, so the last
// few pairs are kept and each pair is diffed once.
const recent: Array<{ oldText: string; newText: string; diff: TextDiff }> = [];
const RECENT_PAIRS = 4;

/** The lines and stats of a pair of texts, computed once while the pair stays in use. */
export function textDiff(oldText: string, newText: string): TextDiff {
  const hit = recent.findIndex((e) => e.oldText === oldText && e.newText === newText);
  if (hit >= 0) {
    const [entry] = recent.splice(hit, 1);
    recent.unshift(entry);
    return entry.diff;
  }
  const lines = lineDiff(oldText, newText);
  const diff = { lines, stats: diffStats(lines) };
  recent.unshift({ oldText, newText, diff });
  if (recent.length > RECENT_PAIRS) recent.pop();
  return diff;
}

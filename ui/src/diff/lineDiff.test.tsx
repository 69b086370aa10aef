import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { DiffView, foldText } from './DiffView';
import { collapseDiff, diffStats, lineDiff, textDiff, type DiffRow } from './lineDiff';

const lines = (n: number, change: (i: number) => string = (i) => `line ${i}`) =>
  Array.from({ length: n }, (_, k) => change(k + 1)).join('\n');

const eq = (...ns: number[]) => ns.map((n) => `  line ${n}`);

// Rows as short text: "fold 6", "  line 7", "- line 10", "+ new 10".
function show(rows: readonly DiffRow[]): string[] {
  return rows.map((r) =>
    r.type === 'fold' ? `fold ${r.count}` : `${{ add: '+', remove: '-', equal: ' ' }[r.type]} ${r.text}`,
  );
}

describe('collapseDiff of lineDiff', () => {
  it.each<[string, string, string, string[]]>([
    [
      '20 lines, line 10 changed',
      lines(20),
      lines(20, (i) => (i === 10 ? 'new 10' : `line ${i}`)),
      ['fold 6', ...eq(7, 8, 9), '- line 10', '+ new 10', ...eq(11, 12, 13), 'fold 7'],
    ],
    ['10 lines, one line appended', lines(10), lines(11), ['fold 7', ...eq(8, 9, 10), '+ line 11']],
    [
      '3 lines, line 2 changed',
      lines(3),
      lines(3, (i) => (i === 2 ? 'new 2' : `line ${i}`)),
      [...eq(1), '- line 2', '+ new 2', ...eq(3)],
    ],
    ['"line" against "line\\n"', 'line', 'line\n', ['  line']],
    ['"" against 10 lines', '', lines(10), Array.from({ length: 10 }, (_, k) => `+ line ${k + 1}`)],
    ['no change at all', lines(20), lines(20), eq(...Array.from({ length: 20 }, (_, k) => k + 1))],
    [
      'two changes 8 lines apart: the run between keeps 3 and 3',
      lines(12),
      lines(12, (i) => (i === 1 || i === 10 ? `new ${i}` : `line ${i}`)),
      ['- line 1', '+ new 1', ...eq(2, 3, 4), 'fold 2', ...eq(7, 8, 9), '- line 10', '+ new 10', ...eq(11, 12)],
    ],
    [
      'a run of exactly kept + 1 lines stays whole',
      lines(9),
      lines(9, (i) => (i === 1 || i === 9 ? `new ${i}` : `line ${i}`)),
      ['- line 1', '+ new 1', ...eq(2, 3, 4, 5, 6, 7, 8), '- line 9', '+ new 9'],
    ],
  ])('%s', (_, oldText, newText, expected) => {
    expect(show(collapseDiff(lineDiff(oldText, newText)))).toEqual(expected);
  });

  it('keeps white space and empty lines as lines of their own', () => {
    expect(show(lineDiff('a\n\n b', 'a\n\nb'))).toEqual(['  a', '  ', '-  b', '+ b']);
  });

  it('counts added and removed lines, once per pair', () => {
    const oldText = lines(10);
    const newText = lines(12, (i) => (i === 3 ? 'x' : `line ${i}`));
    expect(diffStats(lineDiff(oldText, newText))).toEqual({ added: 3, removed: 1 });
    expect(textDiff(oldText, newText)).toBe(textDiff(oldText, newText));
  });
});

describe('DiffView', () => {
  afterEach(cleanup);

  const rowsOf = (container: HTMLElement) =>
    [...container.querySelectorAll('.diff-line')].map((r) => [r.className, r.textContent]);

  it('says "No differences." only when the texts are equal', () => {
    const same = render(<DiffView oldText={'a\nb'} newText={'a\nb'} />);
    expect(same.container.textContent).toBe('No differences.');
    expect(same.container.querySelector('.version-same')).not.toBeNull();
    cleanup();

    const { container } = render(<DiffView oldText="line" newText={'line\n'} />);
    expect(container.textContent).not.toContain('No differences.');
    expect(rowsOf(container)).toEqual([['diff-line diff-equal', ' line']]);
  });

  it('marks each row and folds unless full is set', () => {
    const oldText = lines(8);
    const newText = lines(8, (i) => (i === 1 ? '' : `line ${i}`));
    const folded = render(<DiffView oldText={oldText} newText={newText} />);
    expect(rowsOf(folded.container)).toEqual([
      ['diff-line diff-remove', '\u2212line 1'],
      ['diff-line diff-add', '+ '],
      ['diff-line diff-equal', ' line 2'],
      ['diff-line diff-equal', ' line 3'],
      ['diff-line diff-equal', ' line 4'],
      ['diff-line diff-fold', '⋯ 4 unchanged lines'],
    ]);
    folded.rerender(<DiffView oldText={oldText} newText={newText} full />);
    expect(rowsOf(folded.container)).toHaveLength(9);
  });

  it.each([
    [1, '⋯ 1 unchanged line'],
    [2, '⋯ 2 unchanged lines'],
  ])('a fold of %i reads %j', (count, text) => {
    expect(foldText(count)).toBe(text);
  });
});

import { act } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { resetTransport, setTransport } from '../ipc';
import { fakeTransport } from '../test/fakeTransport';
import { useToastStore } from '../toast';
import { applyTable, EMPTY_DATASET, importCsvFile, withoutExtension, type DatasetDraft } from './datasetTable';
import { rowOf } from './rows';

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const question = () => useToastStore.getState().confirm?.request;
const answer = (yes: boolean) => act(() => useToastStore.getState().answer(yes));
const plain = (d: DatasetDraft | undefined) => d && { ...d, rows: d.rows.map((r) => ({ ...r })) };

describe('loading a table into the dataset', () => {
  afterEach(() => {
    resetTransport();
    useToastStore.setState({ toasts: [], confirm: null });
  });

  it('an empty dataset takes the table and the file name at once', async () => {
    let taken: DatasetDraft | undefined;
    expect(await applyTable(EMPTY_DATASET, 'topic;style\nrivers;haiku\nlakes;', 'places', (d) => (taken = d))).toBe(true);
    expect(plain(taken)).toEqual({ name: 'places', columns: ['topic', 'style'], rows: [{ topic: 'rivers', style: 'haiku' }, { topic: 'lakes', style: '' }] });
    expect(toastTexts()).toEqual(['success: 2 rows, columns: topic, style']);
  });

  it('a table without data rows is refused and changes nothing', async () => {
    for (const text of ['', 'only,a,header\n', '\n\n']) {
      let called = false;
      expect(await applyTable(EMPTY_DATASET, text, undefined, () => (called = true))).toBe(false);
      expect(called).toBe(false);
    }
    expect(toastTexts()).toEqual(Array(3).fill('error: That table has no rows. The first line names the columns; each line after it is a row.'));
  });

  it('replacing rows asks first with both counts; a named dataset keeps its name; a refusal keeps everything', async () => {
    const draft: DatasetDraft = { name: 'Mine', columns: ['a'], rows: [rowOf([['a', '1']])] };
    let taken: DatasetDraft | undefined;
    let pending = applyTable(draft, 'b\n1\n2', 'file', (d) => (taken = d));
    await Promise.resolve();
    expect(question()).toEqual({ title: 'Replace the 1 row in this dataset?', message: 'The new table has 2 rows.', confirmLabel: 'Replace' });
    answer(false);
    expect(await pending).toBe(false);
    expect(taken).toBeUndefined();

    const two = { ...draft, rows: [...draft.rows, rowOf([['a', '2']])] };
    pending = applyTable(two, 'b\n1', 'file', (d) => (taken = d));
    await Promise.resolve();
    expect(question()?.title).toBe('Replace the 2 rows in this dataset?');
    expect(question()?.message).toBe('The new table has 1 row.');
    answer(true);
    expect(await pending).toBe(true);
    expect(taken?.name).toBe('Mine');
    expect(toastTexts()).toEqual(['success: 1 rows, columns: b']);
  });

  it('a pasted table leaves a blank name blank', async () => {
    let taken: DatasetDraft | undefined;
    await applyTable({ ...EMPTY_DATASET, name: '  ' }, 'a\n1', undefined, (d) => (taken = d));
    expect(taken?.name).toBe('  ');
  });

  it('a picked file: only the first is used, named without its last extension; failures and cancels', async () => {
    const answers = [
      { ok: true as const, value: [{ name: 'week.v2.csv', content: '\u00EFa,b\n1,2' }, { name: 'other.csv', content: 'x\n1' }] },
      { ok: true as const, value: [] },
      { ok: false as const, error: 'big.csv is larger than 32 MB.' },
    ];
    const fake = fakeTransport(() => answers.shift()!);
    setTransport(fake.transport);
    let taken: DatasetDraft | undefined;
    expect(await importCsvFile(EMPTY_DATASET, (d) => (taken = d))).toBe(true);
    expect(taken?.name).toBe('week.v2');
    expect(taken?.columns).toEqual(['\u00EFa', 'b']);
    expect(await importCsvFile(EMPTY_DATASET, () => {})).toBe(false);
    expect(await importCsvFile(EMPTY_DATASET, () => {})).toBe(false);
    expect(fake.sent.map((m) => m)).toEqual(Array(3).fill({ cmd: 'import_pick_files', args: { kind: 'csv' } }));
    expect(toastTexts()).toEqual(['success: 1 rows, columns: ïa, b', 'error: Could not import: big.csv is larger than 32 MB.']);
    expect([withoutExtension('data'), withoutExtension('.csv'), withoutExtension('a.b.tsv')]).toEqual(['data', '.csv', 'a.b']);
  });
});

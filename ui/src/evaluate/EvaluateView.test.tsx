import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { hold, startSseFake, type SseFake } from '../../../e2e/lib/sse-fake.mjs';
import { ROUTE_VIEWS } from '../app/routeViews';
import { insertPrompt, insertVersion, openLibraryDb } from '../db';
import { samplePrompt } from '../db/testRows';
import { invoke } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { modelEntry } from '../models/modelCatalog';
import { INITIAL_MODEL_SETTINGS, settingsWritten, useModelSettingsStore } from '../models/modelSettingsStore';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';
import { EvalDb } from './evalDb';
import { INITIAL_EVAL_STATE, useEvalStore } from './evalStore';
import { rowOf } from './rows';
import { sampleBatch, sampleCell, sampleResult } from './testBatches';

// The keyring is shared by every test file of the run: this file owns the custom endpoint
// "eval-view-fake".
const ENDPOINT = 'eval-view-fake';

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const question = () => useToastStore.getState().confirm?.request ?? null;
const store = () => useEvalStore.getState();
const exec = async (query: string, values: (string | number | null)[] = []) => (await openLibraryDb()).execute(query, values);
const ctrlEnter = () => fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });
const runButton = () => screen.getByRole('button', { name: /Run batch|Starting/ }) as HTMLButtonElement;
const problem = () => document.querySelector('.eval-problem')?.textContent ?? null;
const summaryLine = () => document.querySelector('.eval-summary')?.textContent;

describe.skipIf(!hostExecutable())('the Evaluate page against the real native side', () => {
  setupHost();
  let fake: SseFake;
  let held = hold();
  const fast = modelEntry('custom', 'fast', 'Fast', ENDPOINT);
  const other = modelEntry('custom', 'other', 'Other', ENDPOINT);
  const stuck = modelEntry('custom', 'stuck', 'Stuck', ENDPOINT);
  const keyless = modelEntry('claude', 'claude-haiku-5-5', 'Claude Haiku 5.5');

  beforeAll(async () => {
    fake = await startSseFake((id) => (id === 'stuck' ? [{ text: 'so far' }, { wait: held.promise }, { finish: ['stop', 1, 1] }] : null));
    await invoke('custom_endpoint_set', { id: ENDPOINT, name: 'Fake', baseUrl: fake.origin });
  });
  afterAll(async () => {
    held.release();
    await invoke('custom_endpoint_remove', { id: ENDPOINT }).catch(() => {});
    await fake?.close();
  });

  beforeEach(async () => {
    held.release();
    held = hold();
    await waitFor(() => expect(store().runningId).toBeNull());
    useEvalStore.setState({ ...INITIAL_EVAL_STATE });
    useModelSettingsStore.setState({
      ...INITIAL_MODEL_SETTINGS,
      models: [keyless, fast, other, stuck],
      selectedKeys: [keyless.key, fast.key, other.key],
      endpoints: [{ id: ENDPOINT, name: 'Fake', base_url: fake.origin }],
      params: { system: 'Be brief.', temperature: 0.2 },
    });
    await exec('DELETE FROM batches');
    await exec('DELETE FROM datasets');
    await exec('DELETE FROM prompts');
  });
  afterEach(async () => {
    resetFrame();
    await settingsWritten();
  });

  async function addPrompt(id: string, fields: Parameters<typeof samplePrompt>[1] = {}) {
    const prompt = samplePrompt(id, fields);
    await insertPrompt(prompt);
    await useLibraryStore.getState().reload();
    return prompt;
  }

  function typeRows(values: string[], column = 'topic') {
    for (let i = 0; i < values.length; i++) fireEvent.click(screen.getByRole('button', { name: '+ Row' }));
    values.forEach((value, i) => fireEvent.change(screen.getByLabelText(`Row ${i + 1} ${column}`), { target: { value } }));
  }

  it('opened for a prompt: the form with it, the address without the query; problems until it can run', async () => {
    const prompt = await addPrompt('p-topics', { title: 'Topics', content: 'Explain {{topic}} to {{audience}}.' });
    const { historyLength } = renderApp(`/evaluate?prompt=${prompt.id}`, { views: ROUTE_VIEWS });
    await waitFor(() => expect((screen.getByLabelText('Prompt') as HTMLSelectElement).value).toBe(prompt.id));
    expect(window.location.pathname + window.location.search).toBe('/evaluate');
    expect(window.history.length).toBe(historyLength);
    expect(screen.getByText('No batches yet.')).toBeTruthy();

    // No saved version: the compare box is disabled and says why.
    const compare = screen.getByRole('checkbox', { name: /Compare two versions/ }) as HTMLInputElement;
    await waitFor(() => expect(compare.parentElement?.textContent).toContain('(this prompt has no saved versions yet: each save keeps one)'));
    expect(compare.disabled).toBe(true);
    expect(document.querySelector('.eval-preview')?.textContent).toBe(prompt.content);

    // Only models that can run are offered, ticked as in Settings.
    const offered = [...document.querySelectorAll('.eval-model')].map((l) => [l.textContent, (l.querySelector('input') as HTMLInputElement).checked]);
    expect(offered).toEqual([
      ['Fast', true],
      ['Other', true],
      ['Stuck', false],
    ]);
    expect(screen.getByText('Parameters from the Runner: system prompt · temp 0.2')).toBeTruthy();
    expect(problem()).toBe('Add at least one row.');
    expect(runButton().disabled).toBe(true);

    typeRows(['rivers', '']);
    expect(screen.getByText('No row has a value for {{audience}}: it would be sent as written.')).toBeTruthy();
    expect(summaryLine()).toBe('2 rows × 2 models = 4 calls');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Fast' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Other' }));
    expect(problem()).toBe('Pick at least one model (cloud models need an API key in Settings).');
    expect(summaryLine()).toBe('2 rows × 0 models = 0 calls');
    fireEvent.change(screen.getByLabelText('Prompt'), { target: { value: '' } });
    expect(problem()).toBe('Pick a prompt.');
  });

  it('calls at once are held between 1 and 8; a batch of more than 200 calls asks first; Ctrl+Enter waits while a dialog is open', async () => {
    const prompt = await addPrompt('p-many', { content: 'Say {{n}}' });
    await exec(
      "INSERT INTO datasets (id, name, columns_json, rows_json, created_at, updated_at) VALUES ('big', 'Numbers', '[\"n\"]', ?, '2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')",
      [JSON.stringify(Array.from({ length: 101 }, (_, i) => ({ n: String(i) })))],
    );
    renderApp(`/evaluate?prompt=${prompt.id}`, { views: ROUTE_VIEWS });
    await waitFor(() => expect(screen.getByRole('option', { name: 'Numbers (101 rows)' })).toBeTruthy());
    fireEvent.change(screen.getByLabelText('Dataset'), { target: { value: 'big' } });
    const calls = screen.getByLabelText('At most') as HTMLInputElement;
    fireEvent.change(calls, { target: { value: '20' } });
    expect(calls.value).toBe('8');
    fireEvent.change(calls, { target: { value: '' } });
    expect(calls.value).toBe('1');
    expect(summaryLine()).toBe('101 rows × 2 models = 202 calls');
    expect(screen.getByRole('button', { name: 'Saved' })).toBeTruthy();

    ctrlEnter();
    await waitFor(() => expect(question()).toEqual({ title: 'Make 202 API calls?', message: '101 rows × 2 models. Each call is billed by its provider.', confirmLabel: 'Run batch' }));
    ctrlEnter(); // the question is open: no second start
    act(() => useToastStore.getState().answer(false));
    await act(async () => {});
    expect(store().batches).toEqual([]);
    expect(await EvalDb.selectBatches()).toEqual([]);
    expect(fake.requests.filter((r) => r.method === 'POST')).toHaveLength(0);
  });

  it('compares two versions: A is the newest saved one, the same text twice is a problem, and the batch runs A then B', async () => {
    const prompt = await addPrompt('p-ab', { content: 'New {{topic}}', updated_at: '2026-03-04T09:00:00.000Z' });
    await insertVersion({ id: 'v-old', prompt_id: prompt.id, content: 'Old {{topic}}', created_at: '2026-03-01T09:00:00.000Z' });
    await insertVersion({ id: 'v-same', prompt_id: prompt.id, content: 'New {{topic}}', created_at: '2026-03-02T09:00:00.000Z' });
    renderApp(`/evaluate?prompt=${prompt.id}`, { views: ROUTE_VIEWS });
    const compare = await screen.findByRole('checkbox', { name: /Compare two versions/ });
    await waitFor(() => expect((compare as HTMLInputElement).disabled).toBe(false));
    fireEvent.click(compare);
    const [a, b] = [screen.getByLabelText('Version A'), screen.getByLabelText('Version B')] as HTMLSelectElement[];
    expect([a.value, b.value]).toEqual(['v-same', 'current']);
    typeRows(['rivers', 'lakes', 'seas']);
    expect(problem()).toBe('Versions A and B have the same text: pick two different ones.');
    expect(screen.queryByRole('button', { name: /what changed/ })).toBeNull();

    fireEvent.change(a, { target: { value: 'v-old' } });
    expect(problem()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show what changed' }));
    expect(document.querySelector('.version-diff-pre')?.textContent).toContain('Old {{topic}}');
    expect(summaryLine()).toBe('3 rows × 2 models × 2 versions = 12 calls');

    fireEvent.click(runButton());
    await waitFor(() => expect(document.querySelector('.batch-view')).toBeTruthy());
    expect(question()).toBeNull();
    await waitFor(() => expect(document.querySelector('.batch-progress-text')?.textContent).toBe('12/12 done'));
    const [batch] = await EvalDb.selectBatches();
    expect(batch.variants.map((v) => [v.content, v.version_id])).toEqual([
      ['Old {{topic}}', 'v-old'],
      ['New {{topic}}', null],
    ]);
    expect(batch.variants[1].label).toMatch(/^Current · /);
    expect(batch.variants[0].label).toMatch(/^Version · /);
    expect(batch).toMatchObject({ dataset_name: 'Title p-ab data', params: { system: 'Be brief.', temperature: 0.2 }, concurrency: 4 });
    const [dataset] = await EvalDb.selectDatasets();
    expect(dataset).toMatchObject({ id: batch.dataset_id, name: 'Title p-ab data', columns: ['topic'] });

    // Two models: a line for each and one for all of them.
    const compareRows = [...document.querySelectorAll('.batch-compare tbody tr')].map((r) => r.textContent);
    expect(compareRows).toEqual(['Fast––rate both0 / 0 / 0', 'Other––rate both0 / 0 / 0', 'All models––rate both0 / 0 / 0']);
    expect(screen.getByRole('button', { name: 'Export CSV' })).toHaveProperty('disabled', false);
    const entry = document.querySelector('.eval-entry.active')!;
    expect(entry.textContent).toMatch(/^Title p-abA\/B3 rows × 2 · .+done 12\/12$/);
  });

  it('datasets: an unchanged pick writes nothing, a rename writes it again; deleting asks and keeps batches', async () => {
    const prompt = await addPrompt('p-ds', { content: 'Hi {{name}}' });
    await EvalDb.upsertDataset({ id: 'd1', name: 'People', columns: ['name'], rows: [rowOf([['name', 'Ada']])], created_at: '2026-03-01T00:00:00.000Z', updated_at: '2026-03-01T00:00:00.000Z' });
    renderApp(`/evaluate?prompt=${prompt.id}`, { views: ROUTE_VIEWS });
    await screen.findByRole('option', { name: 'People (1 rows)' });
    fireEvent.change(screen.getByLabelText('Dataset'), { target: { value: 'd1' } });
    expect((screen.getByLabelText('Row 1 name') as HTMLTextAreaElement).value).toBe('Ada');
    expect(screen.getByRole('button', { name: 'Saved' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Saved' }));
    await waitFor(() => expect(toastTexts()).toEqual(['success: Dataset saved']));
    expect((await EvalDb.selectDatasets())[0].updated_at).toBe('2026-03-01T00:00:00.000Z');

    fireEvent.change(screen.getByLabelText('Dataset name'), { target: { value: 'Friends' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save dataset' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Saved' })).toBeTruthy());
    const [renamed] = await EvalDb.selectDatasets();
    expect(renamed.name).toBe('Friends');
    expect(renamed.updated_at > '2026-03-01T00:00:00.000Z').toBe(true);
    expect(renamed.created_at).toBe('2026-03-01T00:00:00.000Z');

    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() =>
      expect(question()).toEqual({ title: 'Delete the dataset "Friends"?', message: 'Batches that used it keep their own copy of its rows.', confirmLabel: 'Delete', danger: true }),
    );
    act(() => useToastStore.getState().answer(true));
    await waitFor(() => expect((screen.getByLabelText('Dataset') as HTMLSelectElement).value).toBe(''));
    expect(await EvalDb.selectDatasets()).toEqual([]);
    expect(screen.queryByLabelText('Row 1 name')).toBeNull();
  });

  describe('a stored batch', () => {
    async function seed() {
      const twoModels = sampleBatch({ id: 'b-new', models: [fast, other], created_at: '2026-03-05T10:00:00.000Z',
        variants: [
          { label: 'Version · Mar 1', content: 'Old {{topic}}', version_id: 'v1' },
          { label: 'Current · Mar 4', content: 'New {{topic}}', version_id: null },
        ] });
      const oneModel = sampleBatch({ id: 'b-old', models: [fast], variants: twoModels.variants, created_at: '2026-03-04T10:00:00.000Z' });
      await EvalDb.insertBatch(oneModel);
      await EvalDb.insertBatch(twoModels);
      const cell = (batch_id: string, variant: number, row_index: number, model_key: string, fields: Parameters<typeof sampleCell>[1]) =>
        sampleCell({ variant, row_index, model_key }, { batch_id, ...fields });
      for (const c of [
        cell('b-new', 0, 0, fast.key, { result: sampleResult({ output: '**240**' + 'y'.repeat(233) }), rating: 5 }),
        cell('b-new', 1, 0, fast.key, { result: sampleResult({ output: 'See [the docs](https://example.com/docs) ' + 'z'.repeat(200) }), rating: 2 }),
        cell('b-new', 0, 1, other.key, { result: sampleResult({ output: '', error: 'Other refused the key (401)' }) }),
        cell('b-new', 0, 2, fast.key, { result: sampleResult({ finish: 'length', latency_ms: 2345 }), note: 'cut short' }),
      ])
        await EvalDb.saveCellRating(c).then(() => EvalDb.saveCellResult(c));
    }

    it('shows answers, ratings, notes, the comparison and the per-model table', async () => {
      await seed();
      renderApp('/evaluate', { views: ROUTE_VIEWS });
      await waitFor(() => expect(document.querySelector('.batch-progress-text')?.textContent).toBe('4/12 done · 1 failed'));
      expect(screen.getByRole('heading', { name: 'Summarise' })).toBeTruthy();
      expect(document.querySelector('.batch-meta')?.textContent).toMatch(/^Topics · 3 rows · 2 models · /);
      expect(screen.getByRole('button', { name: '▶ Run 8 missing' })).toBeTruthy();

      const cells = [...document.querySelectorAll('.batch-grid-body .batch-grid-cell')] as HTMLElement[];
      expect(cells).toHaveLength(12);
      // Header order: each model, then each version within it.
      expect([...document.querySelectorAll('.batch-grid-head [role=columnheader]')].map((h) => h.textContent)).toEqual(['#', 'Inputs', 'Fast · A', 'Fast · B', 'Other · A', 'Other · B']);
      const [exact, longer, failed] = [cells[0], cells[1], cells[6]];
      expect(within(exact).queryByRole('button', { name: 'More' })).toBeNull(); // exactly 240 characters
      expect(exact.querySelector('.batch-cell')?.className).toBe('batch-cell rated rated-high');
      fireEvent.click(within(longer).getByRole('button', { name: 'More' }));
      const link = longer.querySelector('a')!;
      expect([link.getAttribute('href'), link.target]).toEqual(['https://example.com/docs', '_blank']);
      expect(within(longer).getByRole('button', { name: 'Less' })).toBeTruthy();
      expect(longer.querySelector('.batch-cell')?.className).toBe('batch-cell rated rated-low');

      expect(failed.textContent).toContain('Other refused the key (401)');
      expect(within(failed).queryByRole('group', { name: 'Rating' })).toBeNull();
      expect(within(failed).queryByRole('button', { name: 'Note' })).toBeNull();
      const cut = cells[8];
      expect(within(cut).getByTitle('Hit the max tokens limit').textContent).toBe('cut off');
      expect(cut.textContent).toContain('2.3s');
      expect((within(cut).getByLabelText('Note') as HTMLInputElement).value).toBe('cut short');
      expect(cells[2].textContent).toBe('Not run');

      expect([...document.querySelectorAll('.batch-compare tbody tr')].map((r) => r.textContent)).toEqual([
        'Fast5.02.0−3.00 / 1 / 0',
        'Other––rate both0 / 0 / 0',
        'All models5.02.0−3.00 / 1 / 0',
      ]);
      expect(document.querySelector('.batch-compare td.down')?.textContent).toBe('−3.0');
      expect([...document.querySelectorAll('.batch-models tbody tr')].map((r) => r.textContent)).toEqual([
        'FastA2/3015.01 / 01.8s<$0.0001',
        'OtherA1/310–0 / 0–<$0.0001',
        'FastB1/3012.00 / 11.2s<$0.0001',
        'OtherB0/300–0 / 0––',
      ]);

      // Thumbs up on a 5 clears it; "3" on a 5 sets 3.
      const thumbsUp = within(exact).getByTitle('Good (5)');
      expect(thumbsUp.getAttribute('aria-pressed')).toBe('true');
      fireEvent.click(within(exact).getByTitle('Rate 3 of 5'));
      await waitFor(() => expect(within(exact).getByTitle('Rate 3 of 5').getAttribute('aria-pressed')).toBe('true'));
      fireEvent.click(within(exact).getByTitle('Rate 3 of 5'));
      await waitFor(() => expect(exact.querySelector('.batch-cell')?.className).toBe('batch-cell'));
      const stored = (await EvalDb.selectBatchCells('b-new')).find((c) => c.variant === 0 && c.row_index === 0)!;
      expect(stored.rating).toBeNull();

      // The other batch: one model, two versions, no "All models" line.
      fireEvent.click(screen.getAllByRole('button', { name: /Summarise/ })[1]);
      await waitFor(() => expect(document.querySelector('.batch-progress-text')?.textContent).toBe('0/6 done'));
      expect([...document.querySelectorAll('.batch-compare tbody tr')].map((r) => r.querySelector('th')?.textContent)).toEqual(['Fast']);
      expect(screen.getByRole('button', { name: 'Export CSV' })).toHaveProperty('disabled', true);
    });

    it('runs the missing cells with spinners everywhere, stops, and deleting selects the next newest', async () => {
      await seed();
      await EvalDb.insertBatch(sampleBatch({ id: 'b-stuck', models: [stuck], created_at: '2026-03-06T10:00:00.000Z', concurrency: 1 }));
      renderApp('/evaluate', { views: ROUTE_VIEWS });
      await waitFor(() => expect(screen.getByRole('button', { name: '▶ Run 3 missing' })).toBeTruthy());
      fireEvent.click(screen.getByRole('button', { name: '▶ Run 3 missing' }));
      await waitFor(() => expect(document.querySelectorAll('.batch-running')).toHaveLength(3));
      expect(document.querySelector('.batch-progress-text')?.textContent).toBe('0/3 done · running');
      expect(screen.getByRole('button', { name: 'Delete' })).toHaveProperty('disabled', true);
      expect(document.querySelector('.eval-entry.active .eval-status')?.textContent).toBe('running');
      fireEvent.click(screen.getByRole('button', { name: '■ Stop' }));
      expect(screen.getByRole('button', { name: 'Stopping…' })).toHaveProperty('disabled', true);
      await waitFor(() => expect(screen.getByRole('button', { name: '▶ Run 3 missing' })).toBeTruthy());
      expect(document.querySelector('.batch-progress-text')?.textContent).toBe('0/3 done · stopped');
      expect([...document.querySelectorAll('.batch-cell.pending')].map((c) => c.textContent)).toEqual(['Not run', 'Not run', 'Not run']);

      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
      await waitFor(() => expect(question()?.title).toBe('Delete this batch?'));
      expect(question()).toEqual({ title: 'Delete this batch?', message: 'Its results, ratings and notes are deleted too.', confirmLabel: 'Delete', danger: true });
      act(() => useToastStore.getState().answer(true));
      await waitFor(() => expect(document.querySelector('.batch-view')?.getAttribute('data-batch')).toBe('b-new'));
      expect((await EvalDb.selectBatches()).map((b) => b.id)).toEqual(['b-new', 'b-old']);
    });

    it('rows render in blocks when they come near, or when Tab reaches them first', async () => {
      // The page's observer, told by the test which blocks came near.
      const observed: Element[] = [];
      let report: IntersectionObserverCallback = () => {};
      class NearObserver {
        constructor(callback: IntersectionObserverCallback) {
          report = callback;
        }
        observe(el: Element) {
          observed.push(el);
        }
        unobserve(el: Element) {
          observed.splice(observed.indexOf(el), 1);
        }
        disconnect() {}
      }
      vi.stubGlobal('IntersectionObserver', NearObserver);
      try {
        await EvalDb.insertBatch(sampleBatch({ id: 'b-long', models: [fast], rows: Array.from({ length: 22 }, (_, i) => rowOf([['topic', `t${i}`]])) }));
        for (const row_index of [0, 20]) await EvalDb.saveCellResult(sampleCell({ variant: 0, row_index, model_key: fast.key }, { batch_id: 'b-long', result: sampleResult() }));
        renderApp('/evaluate', { views: ROUTE_VIEWS });
        await waitFor(() => expect(document.querySelectorAll('.batch-grid-block.waiting')).toHaveLength(3));
        expect(document.querySelectorAll('.batch-grid-body [role=row]')).toHaveLength(0);
        const [, second, third] = [...document.querySelectorAll<HTMLElement>('.batch-grid-block')];
        expect([second.getAttribute('aria-label'), third.getAttribute('aria-label'), third.tabIndex]).toEqual(['Rows 11 to 20', 'Rows 21 to 22', 0]);

        act(() => report([{ target: observed[0], isIntersecting: true } as unknown as IntersectionObserverEntry], {} as IntersectionObserver));
        expect(document.querySelectorAll('.batch-grid-body [role=row]')).toHaveLength(10);
        expect(document.querySelectorAll('.batch-grid-block.waiting')).toHaveLength(2);

        // Tab reaches the last block first: its first control takes the focus.
        act(() => third.focus());
        await waitFor(() => expect(document.activeElement?.getAttribute('title')).toBe('Bad (1)'));
        expect(document.activeElement?.closest('[role=row]')?.querySelector('.batch-grid-num')?.textContent).toBe('21');
        // Rows 11 to 20 have nothing to focus (not run): the block itself keeps the focus.
        act(() => second.focus());
        await waitFor(() => expect(second.className).toBe('batch-grid-block'));
        expect(document.activeElement).toBe(second);
        expect(document.querySelectorAll('.batch-grid-body [role=row]')).toHaveLength(22);
      } finally {
        vi.unstubAllGlobals();
      }
    });

    it('a result the database refuses is reported once, with the count and the reason', async () => {
      await EvalDb.insertBatch(sampleBatch({ id: 'b-refused', models: [fast] }));
      await exec("CREATE TRIGGER refuse_view_cell BEFORE INSERT ON batch_cells WHEN NEW.row_index > 0 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
      try {
        renderApp('/evaluate', { views: ROUTE_VIEWS });
        fireEvent.click(await screen.findByRole('button', { name: '▶ Run 3 missing' }));
        await waitFor(() => expect(toastTexts()).toEqual(['error: Could not save 2 results: disk full']));
      } finally {
        await exec('DROP TRIGGER IF EXISTS refuse_view_cell');
      }
      await waitFor(() => expect(document.querySelector('.batch-progress-text')?.textContent).toBe('3/3 done'));
      expect(store().batches[0]).toMatchObject({ status: 'stopped' });
    });
  });
});

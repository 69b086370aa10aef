import { beforeEach, describe, expect, it } from 'vitest';
import { insertPrompt, openLibraryDb } from '../db';
import { samplePrompt } from '../db/testRows';
import { useLibraryStore } from '../library/libraryStore';
import { hostExecutable, setupHost } from '../test/host';
import { countRunsForPrompt, insertRun, selectRuns, type RunRecord } from './runHistoryDb';
import { useRunHistoryStore } from './runHistoryStore';

const store = () => useRunHistoryStore.getState();
let n = 0;

function run(patch: Partial<RunRecord> = {}): RunRecord {
  n++;
  return {
    id: `run-${n}-${Math.random().toString(36).slice(2, 8)}`,
    prompt_id: null,
    prompt_title: 'Ad hoc',
    filled_prompt: `Prompt ${n}`,
    variables: { topic: 'rivers' },
    params: { temperature: 0.2 },
    results: [
      {
        key: 'ollama:llama3',
        model_id: 'llama3',
        model_name: 'llama3',
        provider: 'ollama',
        output: 'out',
        tokens_used: 3,
        input_tokens: 2,
        output_tokens: 3,
        latency_ms: 10,
        finish: 'stop',
        error: null,
        cost_usd: 0,
      },
    ],
    created_at: `2026-01-01T00:00:${String(n % 60).padStart(2, '0')}.${String(n).padStart(3, '0')}Z`,
    ...patch,
  };
}

async function exec(query: string, values: (string | number | null)[] = []) {
  return (await openLibraryDb()).execute(query, values);
}

describe.skipIf(!hostExecutable())('RunHistoryStore against the real library', () => {
  setupHost();

  beforeEach(async () => {
    await exec('DELETE FROM runs');
    useRunHistoryStore.setState({ runs: [], selectedRunId: null });
  });

  it('stores a run as written and reads it back', async () => {
    const record = run({ params: {}, variables: {} });
    await store().addRun(record);
    expect(store().runs).toEqual([record]);
    const rows = await (await openLibraryDb()).select('SELECT * FROM runs');
    expect(rows).toEqual([
      {
        id: record.id,
        prompt_id: null,
        prompt_title: 'Ad hoc',
        filled_prompt: record.filled_prompt,
        variables_json: '{}',
        results_json: JSON.stringify(record.results),
        created_at: record.created_at,
        params_json: '{}',
      },
    ]);
    await store().load();
    expect(store().runs).toEqual([record]);
  });

  it('lists the 100 newest of 150, and 101 after a new run', async () => {
    const all = Array.from({ length: 150 }, (_, i) =>
      run({ created_at: `2026-01-01T00:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}.000Z` }),
    );
    for (const r of all) await insertRun(r);
    await store().load();
    expect(store().runs.map((r) => r.id)).toEqual(all.slice(50).reverse().map((r) => r.id));
    await store().addRun(run({ created_at: '2026-02-01T00:00:00.000Z' }));
    expect(store().runs).toHaveLength(101);
    await store().load();
    expect(store().runs).toHaveLength(100);
  });

  it('a run that cannot be read leaves the others listed and is still reported', async () => {
    const good = [run(), run()];
    for (const r of good) await insertRun(r);
    await exec(
      "INSERT INTO runs (id, prompt_title, filled_prompt, results_json, created_at) VALUES ('bad-1', 'x', 'x', '[{\"key\":', '2026-01-01T00:00:30.500Z')",
    );
    await exec(
      "INSERT INTO runs (id, prompt_title, filled_prompt, variables_json, created_at) VALUES ('bad-2', 'x', 'x', '[1]', '2026-01-01T00:00:30.400Z')",
    );
    await exec("INSERT INTO runs (id, created_at, results_json, variables_json, params_json) VALUES ('empty', '2026-01-01T00:00:00.000Z', '', '', '')");
    await expect(store().load()).rejects.toThrow(
      "2 stored runs can't be read. The first: The run bad-1 can't be read: its results_json isn't valid JSON.",
    );
    expect(store().runs.map((r) => r.id).sort()).toEqual([...good.map((r) => r.id), 'empty'].sort());
    expect(store().runs.find((r) => r.id === 'empty')).toMatchObject({ variables: {}, params: {}, results: [] });
    expect((await selectRuns()).unreadable.map((u) => u.reason)).toEqual([
      "The run bad-1 can't be read: its results_json isn't valid JSON.",
      "The run bad-2 can't be read: its variables_json isn't a JSON object.",
    ]);
    // The readable ones can still be deleted.
    await store().remove(good[0].id);
    await expect(store().load()).rejects.toThrow();
    expect(store().runs.map((r) => r.id)).not.toContain(good[0].id);
  });

  it('deleting a library prompt takes its runs from the table and the list; ad hoc runs stay', async () => {
    const prompt = samplePrompt(`p-${Math.random().toString(36).slice(2)}`);
    await insertPrompt(prompt);
    await useLibraryStore.getState().reload();
    const mine = [run({ prompt_id: prompt.id, prompt_title: prompt.title }), run({ prompt_id: prompt.id, prompt_title: prompt.title })];
    const adHoc = run();
    for (const r of [...mine, adHoc]) await store().addRun(r);
    expect(await countRunsForPrompt(prompt.id)).toBe(2);
    expect(await countRunsForPrompt('nobody')).toBe(0);
    store().select(mine[1].id);

    await useLibraryStore.getState().remove(prompt.id);
    expect(store().runs.map((r) => r.id)).toEqual([adHoc.id]);
    expect(store().selectedRunId).toBeNull();
    expect(await countRunsForPrompt(prompt.id)).toBe(0);
    await store().load();
    expect(store().runs.map((r) => r.id)).toEqual([adHoc.id]);
  });

  it('remove and select; a run of a prompt that is gone is refused and not listed', async () => {
    const [a, b] = [run(), run()];
    await store().addRun(a);
    await store().addRun(b);
    store().select(a.id);
    expect(store().selected()).toEqual(a);
    await store().remove(b.id);
    expect(store().selectedRunId).toBe(a.id);
    await store().remove(a.id);
    expect(store()).toMatchObject({ runs: [], selectedRunId: null });
    expect(store().selected()).toBeUndefined();

    await expect(store().addRun(run({ prompt_id: 'deleted-while-running' }))).rejects.toMatch(/FOREIGN KEY/i);
    expect(store().runs).toEqual([]);
  });
});

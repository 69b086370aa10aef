import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ROUTE_VIEWS } from '../app/routeViews';
import { openLibraryDb } from '../db';
import type { ModelResult } from '../models/records';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';
import { formatRunDate } from './formatRunDate';
import { insertRun, type RunRecord } from './runHistoryDb';
import { useRunHistoryStore } from './runHistoryStore';

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);

const result = (name: string, patch: Partial<ModelResult> = {}): ModelResult => ({
  key: `openai:${name}`,
  model_id: name,
  model_name: name,
  provider: 'openai',
  output: `Answer of ${name}`,
  tokens_used: 20,
  input_tokens: 10,
  output_tokens: 20,
  latency_ms: 1500,
  finish: 'stop',
  error: null,
  cost_usd: null,
  ...patch,
});

const RUNS: RunRecord[] = [
  {
    id: 'two-models',
    prompt_id: null,
    prompt_title: 'Summary',
    filled_prompt: 'Summarise this:\nline two',
    variables: { topic: 'rivers' },
    params: { temperature: 0.3, max_tokens: 512 },
    results: [result('gpt-4o', { cost_usd: 0.0025 }), result('broken', { error: 'OpenAI rejected the key', output: '', latency_ms: 0 })],
    created_at: '2026-03-04T09:05:00.000Z',
  },
  {
    id: 'one-model',
    prompt_id: null,
    prompt_title: '',
    filled_prompt: 'Hi',
    variables: {},
    params: { system: 'Be brief.\nVery.' },
    results: [result('o4-mini')],
    created_at: '2026-03-03T08:00:00.000Z',
  },
];

describe.skipIf(!hostExecutable())('HistoryView', () => {
  setupHost();

  beforeEach(async () => {
    await (await openLibraryDb()).execute('DELETE FROM runs');
    useRunHistoryStore.setState({ runs: [], selectedRunId: null });
  });
  afterEach(resetFrame);

  it('an empty history says so', async () => {
    renderApp('/history', { views: ROUTE_VIEWS });
    expect(await screen.findByText('No runs yet. Use the Runner to test prompts.')).toBeTruthy();
    expect(screen.getByText('Select a run to see results.')).toBeTruthy();
  });

  it('lists the runs, shows one in full and deletes it after asking', async () => {
    for (const r of RUNS) await insertRun(r);
    renderApp('/history', { views: ROUTE_VIEWS });
    const list = within(screen.getByRole('navigation', { name: 'Run History' }));
    await waitFor(() => expect(list.getAllByRole('button')).toHaveLength(2));
    const [first, second] = list.getAllByRole('button');
    expect(first.textContent).toBe(`Summary${formatRunDate(RUNS[0].created_at)} · 2 modelsgpt-4obroken`);
    expect(second.textContent).toBe(`Ad hoc${formatRunDate(RUNS[1].created_at)} · 1 modelo4-mini`);
    expect([...first.querySelectorAll('.history-chip')].map((c) => c.className)).toEqual(['history-chip', 'history-chip error']);

    fireEvent.click(first);
    const detail = within(await screen.findByRole('article', { name: 'Summary' }));
    expect(detail.getByText(`${formatRunDate(RUNS[0].created_at)} · estimated $0.0025`)).toBeTruthy();
    expect([...document.querySelectorAll('.history-detail .history-chip')].map((c) => c.textContent)).toEqual([
      '{{topic}} rivers',
      'temperature 0.3',
      'max tokens 512',
    ]);
    expect(detail.queryByText('System')).toBeNull();
    expect(detail.getByLabelText('Filled prompt').textContent).toBe('Summarise this:\nline two');
    const panes = document.querySelectorAll('.history-detail .runner-pane');
    expect([...panes].map((p) => p.textContent)).toEqual([
      'OpenAIgpt-4o1.5s10 → 20 tok$0.0025Answer of gpt-4oCopy',
      'OpenAIbroken' + 'OpenAI rejected the key',
    ]);
    expect(detail.queryByRole('button', { name: 'Stop' })).toBeNull();

    fireEvent.click(second);
    const other = within(await screen.findByRole('article', { name: 'Ad hoc' }));
    expect(other.getByText(formatRunDate(RUNS[1].created_at))).toBeTruthy(); // no cost, no " · estimated"
    expect(other.getByText('System').nextElementSibling?.textContent).toBe('Be brief.\nVery.');
    expect(document.querySelectorAll('.history-detail .history-chip')).toHaveLength(0);

    fireEvent.click(other.getByRole('button', { name: 'Delete' }));
    expect(useToastStore.getState().confirm?.request).toEqual({ title: 'Delete this run?', confirmLabel: 'Delete', danger: true });
    useToastStore.getState().answer(true);
    await waitFor(() => expect(list.getAllByRole('button')).toHaveLength(1));
    expect(screen.getByText('Select a run to see results.')).toBeTruthy();
    expect((await (await openLibraryDb()).select('SELECT id FROM runs')).map((r) => r.id)).toEqual(['two-models']);
  });

  it('a run that cannot be read is reported; the others stay listed', async () => {
    await insertRun(RUNS[1]);
    await (await openLibraryDb()).execute(
      "INSERT INTO runs (id, prompt_title, results_json, created_at) VALUES ('bad', 'x', 'not json', '2026-03-05T00:00:00.000Z')",
    );
    renderApp('/history', { views: ROUTE_VIEWS });
    await waitFor(() => expect(toastTexts()).toEqual(["error: Could not load run history: The run bad can't be read: its results_json isn't valid JSON."]));
    expect(within(screen.getByRole('navigation', { name: 'Run History' })).getAllByRole('button')).toHaveLength(1);
  });
});

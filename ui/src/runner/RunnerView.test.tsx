import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { hold, startSseFake, type SseFake } from '../../../e2e/lib/sse-fake.mjs';
import { ROUTE_VIEWS } from '../app/routeViews';
import { insertPrompt, openLibraryDb, selectPrompts } from '../db';
import { samplePrompt } from '../db/testRows';
import { useRunHistoryStore } from '../history/runHistoryStore';
import { useLibraryStore } from '../library/libraryStore';
import { modelEntry } from '../models/modelCatalog';
import { INITIAL_MODEL_SETTINGS, settingsWritten, useModelSettingsStore } from '../models/modelSettingsStore';
import type { ModelConfig } from '../models/records';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const settings = () => useModelSettingsStore.getState();
function pane(modelId: string): HTMLElement {
  const found = document.querySelector(`.runner-pane-model[title="${modelId}"]`)?.closest('article');
  if (!found) throw new Error(`No pane of ${modelId}`);
  return found as HTMLElement;
}
const runButton = () => screen.getByRole('button', { name: '▶ Run' });
const ctrlEnter = () => fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true });

describe.skipIf(!hostExecutable())('RunnerView against the real native side', () => {
  const host = setupHost();
  let fake: SseFake;
  const slow = { current: hold() };
  let endpoint = '';
  const model = (id: string): ModelConfig => modelEntry('custom', id, `Fake ${id}`, endpoint);

  beforeAll(async () => {
    // The core sends a piece at once only when 50 ms have passed since its last one, so a first
    // piece before a pause comes a little later than that.
    fake = await startSseFake((id) => {
      if (id === 'poem') return [{ delayMs: 60, text: 'alpha ' }, { wait: slow.current.promise }, { text: '**beta**' }, { finish: ['stop', 4, 3] }];
      if (id === 'stuck') return [{ delayMs: 60, text: 'so far' }, { wait: new Promise(() => {}) }];
      if (id === 'llama3') return [{ text: 'From [Ollama](https://ollama.example/) and [here](/settings).' }, { finish: ['stop', 5, 6] }];
      return [{ delayMs: 10, text: `${id} says hi` }, { finish: ['length', 2, 3] }];
    });
    useModelSettingsStore.setState({ ...INITIAL_MODEL_SETTINGS });
    endpoint = await settings().saveEndpoint({ name: 'Fake', base_url: fake.origin });
  });
  afterAll(async () => {
    slow.current.release();
    await fake?.close();
  });

  /** Ticks exactly these models (all listed, plus an Anthropic one without a key). */
  function pickModels(models: ModelConfig[]) {
    const claude = modelEntry('claude', 'claude-haiku-5-5', 'Claude Haiku 5.5');
    useModelSettingsStore.setState({
      models: [claude, ...models],
      selectedKeys: [claude.key, ...models.map((m) => m.key)],
      ollamaUrl: fake.origin,
      params: {},
    });
  }

  beforeEach(async () => {
    slow.current = hold();
    useRunHistoryStore.setState({ runs: [], selectedRunId: null });
    await (await openLibraryDb()).execute('DELETE FROM runs');
  });
  afterEach(async () => {
    resetFrame();
    await settingsWritten();
  });

  it('opens a library prompt, runs it with its variables and parameters, streams and stores the run', async () => {
    const prompt = samplePrompt(`p-${Date.now()}`, { title: 'Poem', content: 'Write about {{topic}}, {{topic}} and {{style}}' });
    await insertPrompt(prompt);
    await useLibraryStore.getState().reload();
    const llama = modelEntry('ollama', 'llama3');
    pickModels([model('poem'), llama]);
    settings().setParams({ system: '   ', temperature: 0.5, max_tokens: 1000.4 });

    const { historyLength } = renderApp(`/runner?prompt=${encodeURIComponent(prompt.id)}`, { views: ROUTE_VIEWS });
    const text = screen.getByLabelText('Prompt text') as HTMLTextAreaElement;
    await waitFor(() => expect(text.value).toBe(prompt.content));
    expect(window.location.pathname + window.location.search).toBe('/runner');
    expect(window.history.length).toBe(historyLength);
    expect((screen.getByLabelText('Prompt') as HTMLSelectElement).value).toBe(prompt.id);

    // The Anthropic model has no key: shown, unticked and disabled.
    const claudeRow = document.querySelector('.runner-model [title="claude-haiku-5-5"]')!.closest('label')!;
    expect(within(claudeRow).getByRole('checkbox')).toMatchObject({ checked: false, disabled: true });
    expect(claudeRow.textContent).toContain('no key');

    await waitFor(() => expect(screen.getAllByPlaceholderText(/^(topic|style)$/)).toHaveLength(2));
    fireEvent.change(screen.getByPlaceholderText('topic'), { target: { value: 'rivers' } });
    fireEvent.change(screen.getByPlaceholderText('style'), { target: { value: 'haiku' } });
    expect(screen.getByRole('button', { name: /Parameters/ }).textContent).toContain('temp 0.5 · max 1000.4');

    fireEvent.click(runButton());
    await waitFor(() => expect(pane('poem').textContent).toContain('alpha'));
    // Mid-run: the pane shows text, a Stop of its own, and no figures yet; Run became Stop.
    expect(within(pane('poem')).getByRole('button', { name: 'Stop' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '■ Stop' })).toBeTruthy();
    await waitFor(() => expect(pane('llama3').textContent).toContain('free'));
    slow.current.release();
    await waitFor(() => expect(runButton()).toBeTruthy());

    const poem = pane('poem');
    expect(poem.querySelector('strong')?.textContent).toBe('beta');
    expect(poem.textContent).toContain('4 → 3 tok');
    expect(poem.textContent).not.toContain('$'); // custom endpoints have no price
    const link = pane('llama3').querySelector('a')!;
    expect([link.getAttribute('href'), link.target, link.rel]).toEqual(['https://ollama.example/', '_blank', 'noopener noreferrer']);
    expect(pane('llama3').querySelector('.runner-link-inert')?.textContent).toBe('here');
    expect(screen.getByText('Estimated cost free')).toBeTruthy();

    const asked = fake.requests.filter((r) => r.model === 'poem' || r.model === 'llama3');
    expect(asked.map((r) => r.url)).toEqual(expect.arrayContaining(['/chat/completions', '/api/chat']));
    for (const r of asked) {
      expect(r.body?.messages).toEqual([{ role: 'user', content: 'Write about rivers, rivers and haiku' }]);
    }
    expect(asked.find((r) => r.model === 'poem')?.body).toMatchObject({ max_tokens: 1000, temperature: 0.5 });

    const [row] = await (await openLibraryDb()).select<Record<string, string>>('SELECT * FROM runs');
    expect(row).toMatchObject({
      prompt_id: prompt.id,
      prompt_title: 'Poem',
      filled_prompt: 'Write about rivers, rivers and haiku',
      variables_json: '{"topic":"rivers","style":"haiku"}',
      params_json: '{"temperature":0.5,"max_tokens":1000}',
    });
    expect(JSON.parse(row.results_json).map((r: Record<string, unknown>) => [r.key, r.output, r.cost_usd])).toEqual([
      [`custom:${endpoint}:poem`, 'alpha **beta**', null],
      ['ollama:llama3', 'From [Ollama](https://ollama.example/) and [here](/settings).', 0],
    ]);
    expect(useRunHistoryStore.getState().runs.map((r) => r.id)).toEqual([row.id]);
    await waitFor(async () => expect((await selectPrompts()).find((p) => p.id === prompt.id)?.use_count).toBe(1));
  });

  it('a pane stops on its own; payloads of another run never reach the panes', async () => {
    pickModels([model('stuck'), model('quick')]);
    renderApp('/runner', { views: ROUTE_VIEWS });
    fireEvent.change(screen.getByLabelText('Prompt text'), { target: { value: 'Go' } });
    ctrlEnter();
    await waitFor(() => expect(pane('stuck').textContent).toContain('so far'));
    const key = `custom:${endpoint}:stuck`;
    await act(async () => {
      await host().invoke('plugin:event|emit', { event: 'model-delta', payload: { run_id: 'another-run', key, text: 'INTRUDER' } });
      await host().invoke('plugin:event|emit', {
        event: 'model-result',
        payload: { run_id: 'another-run', key, model_id: 'stuck', model_name: 'x', provider: 'custom', output: 'INTRUDER', tokens_used: 0, latency_ms: 5 },
      });
    });
    await waitFor(() => expect(pane('quick').textContent).toContain('Hit the max tokens limit'));
    fireEvent.click(within(pane('stuck')).getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(runButton()).toBeTruthy());
    expect(pane('stuck').textContent).toContain('Stopped');
    expect(pane('stuck').textContent).toContain('so far');
    expect(document.body.textContent).not.toContain('INTRUDER');
    expect(toastTexts()).toEqual([]);
  });

  it('Escape stops every model; nothing runs without a runnable model or a prompt, or under an overlay', async () => {
    pickModels([model('stuck')]);
    renderApp('/runner', { views: ROUTE_VIEWS });
    expect(runButton()).toMatchObject({ disabled: true });
    ctrlEnter();
    expect(toastTexts()).toEqual(['error: Enter a prompt first.']);

    useModelSettingsStore.setState({ selectedKeys: ['claude:claude-haiku-5-5'] });
    fireEvent.change(screen.getByLabelText('Prompt text'), { target: { value: 'Go' } });
    fireEvent.click(runButton());
    expect(toastTexts()).toContain('error: Pick at least one model that can run (cloud models need an API key in Settings).');

    pickModels([model('stuck')]);
    const overlay = document.body.appendChild(Object.assign(document.createElement('div'), { className: 'overlay' }));
    ctrlEnter();
    overlay.remove();
    expect(screen.queryByRole('button', { name: '■ Stop' })).toBeNull();

    fireEvent.keyDown(window, { key: 'Enter', metaKey: true });
    await waitFor(() => expect(pane('stuck').textContent).toContain('so far'));
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(runButton()).toBeTruthy());
    expect(pane('stuck').textContent).toContain('Stopped');
  });

  it('variables follow the text: a name used twice is one input, and a name that goes loses its value', async () => {
    renderApp('/runner', { views: ROUTE_VIEWS });
    const text = screen.getByLabelText('Prompt text');
    fireEvent.change(text, { target: { value: '{{a}} {{b}} {{a}}' } });
    await waitFor(() => expect(screen.getAllByText(/^\{\{[ab]\}\}$/).map((e) => e.textContent)).toEqual(['{{a}}', '{{b}}']));
    fireEvent.change(screen.getByPlaceholderText('a'), { target: { value: 'A' } });
    fireEvent.change(screen.getByPlaceholderText('b'), { target: { value: 'B' } });
    fireEvent.change(text, { target: { value: '{{a}}' } });
    await waitFor(() => expect(screen.queryByPlaceholderText('b')).toBeNull());
    fireEvent.change(text, { target: { value: '{{a}} {{b}}' } });
    await waitFor(() => expect(screen.getByPlaceholderText('b')).toMatchObject({ value: '' }));
    expect(screen.getByPlaceholderText('a')).toMatchObject({ value: 'A' });
  });

  it('a run whose prompt is deleted meanwhile shows its results but is not stored', async () => {
    const prompt = samplePrompt(`gone-${Date.now()}`, { content: 'Hello' });
    await insertPrompt(prompt);
    await useLibraryStore.getState().reload();
    pickModels([model('poem')]);
    renderApp(`/runner?prompt=${prompt.id}`, { views: ROUTE_VIEWS });
    await waitFor(() => expect((screen.getByLabelText('Prompt text') as HTMLTextAreaElement).value).toBe('Hello'));
    fireEvent.click(runButton());
    await waitFor(() => expect(pane('poem').textContent).toContain('alpha'));
    await (await openLibraryDb()).execute('DELETE FROM prompts WHERE id=?', [prompt.id]);
    slow.current.release();
    await waitFor(() => expect(toastTexts().some((t) => t.startsWith('error: Run failed: '))).toBe(true));
    expect(toastTexts().find((t) => t.startsWith('error: Run failed: '))).toMatch(/FOREIGN KEY/i);
    expect(pane('poem').textContent).toContain('4 → 3 tok');
    expect(await (await openLibraryDb()).select('SELECT id FROM runs')).toEqual([]);
  });
});

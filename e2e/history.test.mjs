// The History view in the real window: the stored runs, one run in full, its deletion after the
// question, and a library prompt's deletion taking its runs along.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlExecute, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { openPage } from './lib/runner-setup.mjs';
import { clickButton, confirmDialog } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const PROMPT_ID = '0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e';

const result = (name, patch = {}) => ({
  key: `openai:${name}`,
  model_id: name,
  model_name: name,
  provider: 'openai',
  output: `## ${name}\n\nA *short* answer with \`code\`:\n\n\`\`\`js\nconsole.log(1);\n\`\`\``,
  tokens_used: 40,
  input_tokens: 12,
  output_tokens: 40,
  latency_ms: 2300,
  finish: 'stop',
  error: null,
  cost_usd: 0.00043,
  ...patch,
});

async function insertRun(session, id, promptId, title, createdAt, results) {
  await sqlExecute(
    session,
    'INSERT INTO runs (id, prompt_id, prompt_title, filled_prompt, variables_json, results_json, created_at, params_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [id, promptId, title, 'Explain rivers\nto a child.', '{"audience":"a child"}', JSON.stringify(results), createdAt, '{"system":"Be kind.","temperature":0.4}'],
  );
}

const entries = (session) =>
  session.execute(`return [...document.querySelectorAll('.history-entry')].map((e) => e.querySelector('.history-entry-title').textContent)`);

describe('the History', () => {
  const ctx = useApp({ name: 'history' });

  before(async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await inPage(
      session,
      `const now = new Date().toISOString();
      await vespra.libraryDb.insertPrompt({ id: arguments[0], title: 'Rivers', content: 'Explain rivers', folder_id: null,
        tags: [], description: '', is_favorite: false, use_count: 0, last_used_at: null, created_at: now, updated_at: now });
      await vespra.libraryStore.getState().reload();`,
      PROMPT_ID,
    );
    await insertRun(session, 'run-newest', PROMPT_ID, 'Rivers', '2026-03-04T10:00:00.000Z', [
      result('gpt-4o'),
      result('o4-mini', { output: '', error: 'OpenAI rejected the key (401)', latency_ms: 300, cost_usd: null, finish: null }),
      result('gpt-5-mini', { finish: 'length' }),
    ]);
    await insertRun(session, 'run-older', PROMPT_ID, 'Rivers', '2026-03-03T10:00:00.000Z', [result('gpt-4o')]);
    await insertRun(session, 'run-adhoc', null, 'Ad hoc', '2026-03-02T10:00:00.000Z', [result('gpt-4o', { cost_usd: null })]);
    await openPage(session, 'History', 'history');
  });

  it('lists the runs newest first and shows one in full', async () => {
    const { session } = ctx.app;
    await waitFor(async () => (await entries(session)).length === 3, { what: 'three runs' });
    assert.deepEqual(await entries(session), ['Rivers', 'Rivers', 'Ad hoc']);
    await (await session.find('.history-entry')).click();
    const detail = await waitFor(
      () =>
        session.execute(`
          const d = document.querySelector('.history-detail');
          return d && {
            meta: d.querySelector('.history-detail-meta').textContent,
            chips: [...d.querySelectorAll('.history-chip')].map((c) => c.textContent),
            system: d.querySelector('.history-block pre')?.textContent,
            prompt: d.querySelector('.history-prompt').textContent,
            panes: d.querySelectorAll('.runner-pane').length,
            notes: [...d.querySelectorAll('.runner-pane-note, .runner-pane-error')].map((n) => n.textContent),
          };`),
      { what: 'the run in full' },
    );
    assert.match(detail.meta, / · estimated \$0\.0009$/);
    assert.deepEqual(detail.chips, ['{{audience}} a child', 'temperature 0.4']);
    assert.equal(detail.system, 'Be kind.');
    assert.equal(detail.prompt, 'Explain rivers\nto a child.');
    assert.equal(detail.panes, 3);
    assert.deepEqual(detail.notes, ['OpenAI rejected the key (401)', 'Hit the max tokens limit']);
    await ctx.app.screenshot('history');
  });

  it('deletes a run after asking', async () => {
    const { session } = ctx.app;
    await clickButton(session, 'Delete', '.history-detail');
    const dialog = await waitFor(() => confirmDialog(session), { what: 'the question' });
    assert.equal(dialog.title, 'Delete this run?');
    await clickButton(session, 'Delete', '.overlay');
    await waitFor(async () => (await entries(session)).length === 2, { what: 'the run to go' });
    assert.deepEqual((await sqlSelect(session, 'SELECT id FROM runs ORDER BY id')).map((r) => r.id), ['run-adhoc', 'run-older']);
    assert.match(await session.execute('return document.querySelector(".history-main").textContent'), /Select a run to see results\./);
  });

  it('deleting the library prompt takes its runs from the list and the table', async () => {
    const { session } = ctx.app;
    await (await session.find('.history-entry')).click();
    await inPage(session, 'await vespra.libraryStore.getState().remove(arguments[0]);', PROMPT_ID);
    await waitFor(async () => (await entries(session)).length === 1, { what: 'the prompt\'s runs to go' });
    assert.deepEqual(await entries(session), ['Ad hoc']);
    assert.deepEqual((await sqlSelect(session, 'SELECT id FROM runs')).map((r) => r.id), ['run-adhoc']);
    assert.match(await session.execute('return document.querySelector(".history-main").textContent'), /Select a run to see results\./);
  });
});

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { invoke } from './lib/page.mjs';
import { hold, startSseFake } from './lib/sse-fake.mjs';
import { waitFor } from './lib/wait.mjs';

// Runs in the page: registers listeners for the run events (and waits until the native side has
// them), runs the request, optionally stops one model at its first delta, and resolves to the
// answer and the run's events in the order the page received them. Key orders are read in the
// page: WebDriver does not keep them when it hands values over.
const RUN_IN_PAGE = `
const [request, stopKey, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const call = async (cmd, args) => {
  const envelope = JSON.parse(await ipc.postMessage({ cmd, args }));
  if (!envelope.ok) throw new Error(cmd + ': ' + JSON.stringify(envelope.error));
  return envelope.value;
};
const events = [];
let stopped = false;
const pageDispatch = window.__vespraIpc.dispatch;
window.__vespraIpc.dispatch = (batch) => {
  for (const item of batch) {
    if (item.payload?.run_id !== request.run_id) continue;
    events.push({ ...item, keys: Object.keys(item.payload) });
    if (stopKey && !stopped && item.event === 'model-delta' && item.payload.key === stopKey) {
      stopped = true;
      call('cancel_run', { runId: request.run_id, key: stopKey });
    }
  }
  pageDispatch(batch);
};
const handlers = [['model-delta', 910001], ['model-result', 910002]];
(async () => {
  for (const [event, handler] of handlers) await call('plugin:event|listen', { event, handler });
  const answer = await call('run_prompt_multi', { request });
  const keys = { answer: Object.keys(answer), results: answer.results.map((r) => Object.keys(r)) };
  const results = () => events.filter((e) => e.event === 'model-result').length;
  for (let i = 0; i < 100 && results() < request.models.length; i++) await new Promise((r) => setTimeout(r, 20));
  for (const [event, handler] of handlers) await call('plugin:event|unlisten', { event, eventId: handler });
  window.__vespraIpc.dispatch = pageDispatch;
  done({ answer, events, keys });
})().catch((e) => {
  window.__vespraIpc.dispatch = pageDispatch;
  done({ error: String(e) });
});`;

const model = (id, key) => ({ key, id, name: `Fake ${id}`, provider: 'custom', endpoint_id: 'e2e' });

function runInPage(session, request, stopKey = null) {
  return session.executeAsync(RUN_IN_PAGE, request, stopKey).then((r) => {
    if (r.error) throw new Error(r.error);
    return r;
  });
}

const RESULT_KEYS = ['key', 'model_id', 'model_name', 'provider', 'output', 'tokens_used', 'input_tokens',
  'output_tokens', 'latency_ms', 'finish', 'error'];

// Each model: its deltas concatenate to its output, and its one "model-result" (run_id first)
// equals its entry of the answer, key for key, in the same order.
function checkEvents({ events, answer, keys }, runId) {
  assert.deepEqual(keys.answer, ['filled_prompt', 'results']);
  for (const k of keys.results) assert.deepEqual(k, RESULT_KEYS);
  for (const result of answer.results) {
    const mine = events.filter((e) => e.payload.key === result.key);
    const deltas = mine.filter((e) => e.event === 'model-delta');
    const results = mine.filter((e) => e.event === 'model-result');
    assert.equal(results.length, 1, `one model-result for ${result.key}`);
    assert.equal(mine.at(-1).event, 'model-result', `${result.key}: the result comes after every delta`);
    assert.equal(deltas.map((d) => d.payload.text).join(''), result.output, `${result.key}: deltas`);
    const { run_id: id, ...rest } = results[0].payload;
    assert.equal(id, runId);
    assert.deepEqual(results[0].keys, ['run_id', ...RESULT_KEYS]);
    assert.deepEqual(rest, result);
    for (const d of deltas) assert.deepEqual(d.keys, ['run_id', 'key', 'text']);
  }
}

describe('a run in the window', () => {
  const ctx = useApp({ name: 'runs' });
  const slow = hold();
  let fake;
  before(async () => {
    fake = await startSseFake((id) => {
      if (id === 'poem')
        return [{ delayMs: 60, text: 'alpha ' }, { delayMs: 80, text: 'beta ' }, { delayMs: 80, text: 'gamma' }, { finish: ['stop', 4, 3] }];
      if (id === 'slow') return [{ delayMs: 60, text: 'one ' }, { wait: slow.promise }, { text: 'two' }, { finish: ['stop', 1, 2] }];
      return [{ delayMs: 10, text: `${id} says hi` }, { finish: ['stop', 2, 3] }];
    });
    await invoke(ctx.app.session, 'custom_endpoint_set', { id: 'e2e', name: 'Fake', baseUrl: fake.origin });
  });
  after(async () => {
    slow.release();
    await fake?.close();
  });

  it('streams two models to the page and answers their results', async () => {
    const request = {
      run_id: 'e2e-run-1',
      prompt_text: 'Write about {{topic}}',
      variables: { topic: 'rivers' },
      models: [model('poem', 'custom:e2e:poem'), model('short', 'custom:e2e:short')],
    };
    const ran = await runInPage(ctx.app.session, request);
    const { answer, events } = ran;
    assert.equal(answer.filled_prompt, 'Write about rivers');
    assert.deepEqual(
      answer.results.map((r) => [r.key, r.output, r.finish, r.error, r.input_tokens, r.output_tokens, r.tokens_used]),
      [
        ['custom:e2e:poem', 'alpha beta gamma', 'stop', null, 4, 3, 3],
        ['custom:e2e:short', 'short says hi', 'stop', null, 2, 3, 3],
      ],
    );
    checkEvents(ran, request.run_id);
    // The slow model's pieces are 80 ms apart: each went to the page as it came.
    assert.ok(events.filter((e) => e.payload.key === 'custom:e2e:poem' && e.event === 'model-delta').length >= 3);
    const asked = fake.requests.filter((r) => ['poem', 'short'].includes(r.model));
    assert.equal(asked.length, 2);
    for (const r of asked) assert.equal(r.body.messages.at(-1).content, 'Write about rivers');
  });

  it('stops one model and lets the other finish', async () => {
    const request = {
      run_id: 'e2e-run-2',
      prompt_text: 'Go',
      variables: {},
      models: [model('slow', 'custom:e2e:slow'), model('short', 'custom:e2e:short')],
    };
    const ran = await runInPage(ctx.app.session, request, 'custom:e2e:slow');
    const { answer } = ran;
    const [stopped, finished] = answer.results;
    assert.deepEqual([stopped.output, stopped.finish, stopped.error], ['one ', 'cancelled', null]);
    assert.deepEqual([finished.output, finished.finish, finished.error], ['short says hi', 'stop', null]);
    checkEvents(ran, request.run_id);
    await waitFor(() => fake.cut.includes('slow'), { what: 'the fake to see the stopped connection close' });
  });

  it('refuses a request it cannot read', async () => {
    await assert.rejects(invoke(ctx.app.session, 'run_prompt_multi', { request: { run_id: 'x' } }), {
      message: 'invalid args `request` for command `run_prompt_multi`: missing field `prompt_text`',
    });
  });
});

describe('closing the window during a run', () => {
  const ctx = useApp({ name: 'runs-close' });
  const never = hold();
  let fake;
  before(async () => {
    fake = await startSseFake(() => [{ delayMs: 60, text: 'partial' }, { wait: never.promise }]);
    await invoke(ctx.app.session, 'custom_endpoint_set', { id: 'e2e', name: 'Fake', baseUrl: fake.origin });
  });
  after(async () => {
    never.release();
    await fake?.close();
  });

  it('ends the models and their transfers, and the application exits 0', async () => {
    await ctx.app.session.execute(
      `window.webkit.messageHandlers.ipc.postMessage({ cmd: 'run_prompt_multi', args: { request: arguments[0] } });`,
      { run_id: 'e2e-close', prompt_text: 'Go', variables: {}, models: [model('a', 'a'), model('b', 'b')] },
    );
    await waitFor(() => fake.writes.length === 2, { what: 'both models to stream' });
    await ctx.app.requestClose();
    assert.equal(await ctx.app.waitExit(10_000), 0);
    await waitFor(() => fake.cut.length === 2, { what: 'the fake to see both connections close' });
  });
});

// The Runner in the real window against the fake provider: a library prompt with variables and
// parameters on a custom endpoint's model and an Ollama model, one pane stopped, the run stored,
// a concurrent run of the same model kept out of the panes, and a link in an answer handed to the
// desktop's browser.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { post } from './lib/page.mjs';
import { modelEntry, openPage, recordingBrowser, seedModelSettings, typeInto } from './lib/runner-setup.mjs';
import { hold, startSseFake } from './lib/sse-fake.mjs';
import { waitForToast } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

const ENDPOINT = { id: 'e2e-ep', name: 'Fake endpoint', baseUrl: '' };
const PROMPT_ID = '5d0c1b2a-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
const LINK = 'https://example.com/from-answer?x=1';

const opened = recordingBrowser();

// A pane's text and buttons, by its model id.
const pane = (session, modelId) =>
  session.execute(
    `const pane = document.querySelector('.runner-pane-model[title="' + arguments[0] + '"]')?.closest('article');
    return pane && { text: pane.textContent, buttons: [...pane.querySelectorAll('button')].map((b) => b.textContent) };`,
    modelId,
  );

// Ctrl+Enter on the window, pressed the way the keyboard does.
function pressCtrlEnter(session) {
  const keys = [
    { type: 'keyDown', value: '\uE009' },
    { type: 'keyDown', value: '\uE007' },
    { type: 'keyUp', value: '\uE007' },
    { type: 'keyUp', value: '\uE009' },
  ];
  return session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
}

describe('the Runner', () => {
  const ctx = useApp({ name: 'runner' });
  const held = hold();
  let fake;

  before(async () => {
    fake = await startSseFake((id, request) => {
      const text = request.messages?.at(-1)?.content ?? '';
      if (text.startsWith('Foreign')) return [{ delayMs: 60, text: 'FOREIGN TEXT' }, { wait: held.promise }, { finish: ['stop', 1, 1] }];
      if (id === 'slow') return [{ delayMs: 60, text: 'The first part ' }, { wait: held.promise }, { text: 'never seen' }, { finish: ['stop', 1, 1] }];
      return [{ delayMs: 120, text: `Here is [a link](${LINK}) and ` }, { delayMs: 60, text: '**bold** text.' }, { finish: ['stop', 12, 7] }];
    });
    ENDPOINT.baseUrl = fake.origin;
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await inPage(
      session,
      `const now = new Date().toISOString();
      await vespra.libraryDb.insertPrompt({ id: arguments[0], title: 'Rivers', content: 'Write about {{topic}} as a {{form}}.',
        folder_id: null, tags: [], description: '', is_favorite: false, use_count: 0, last_used_at: null,
        created_at: now, updated_at: now });`,
      PROMPT_ID,
    );
    await seedModelSettings(session, {
      endpoint: ENDPOINT,
      models: [modelEntry('custom', 'slow', 'Slow model', ENDPOINT.id), modelEntry('ollama', 'llama3', 'Llama 3')],
      ollamaUrl: fake.origin,
      path: `/runner?prompt=${PROMPT_ID}`,
    });
  });
  after(async () => {
    held.release();
    await fake?.close();
  });

  it('runs a prompt on two models, streams, stops one pane and stores the run', async () => {
    const { session } = ctx.app;
    await waitFor(async () => (await session.execute('return document.querySelector(".runner-text")?.value')) === 'Write about {{topic}} as a {{form}}.', {
      what: 'the prompt to open',
    });
    assert.equal(await session.execute('return location.pathname + location.search'), '/runner');

    for (const name of ['Slow model', 'Llama 3']) {
      const box = await session.execute(
        `return [...document.querySelectorAll('.runner-model')].find((l) => l.textContent.includes(arguments[0])).querySelector('input')`,
        name,
      );
      await box.click();
    }
    await waitFor(() => session.execute('return document.querySelectorAll(".runner-variable input").length === 2'), { what: 'two variable inputs' });
    await typeInto(session, '.runner-variable input[placeholder="topic"]', 'rivers');
    await typeInto(session, '.runner-variable input[placeholder="form"]', 'haiku');
    await (await session.find('.runner-params-toggle')).click();
    await typeInto(session, '.runner-params-panel textarea', '   ');
    const [temperature, , maxTokens] = await session.findAll('.runner-param input');
    await temperature.sendKeys('0.7');
    await maxTokens.sendKeys('1000.4');

    // Another run of the same model key, under its own id, streams at the same time.
    const foreign = post(session, {
      cmd: 'run_prompt_multi',
      args: { request: { run_id: 'foreign-run', prompt_text: 'Foreign', variables: {}, models: [modelEntry('custom', 'slow', 'Slow model', ENDPOINT.id)] } },
    });
    await waitFor(() => fake.writes.some((w) => w.text === 'FOREIGN TEXT'), { what: 'the other run to stream' });

    await (await session.find('.runner-run')).click();
    await waitFor(async () => (await pane(session, 'slow'))?.text.includes('The first part'), { what: 'the slow pane to show text' });
    await waitFor(async () => (await pane(session, 'llama3'))?.text.includes('free'), { what: 'the Ollama pane to finish' });
    await sleep(200); // the foreign run's text had every chance to arrive
    await session.execute('document.querySelector(".runner-results").scrollIntoView()');
    await ctx.app.screenshot('runner-mid-run');
    assert.ok((await pane(session, 'slow')).buttons.includes('Stop'));

    const stop = await session.execute(
      `return [...document.querySelector('.runner-pane-model[title="slow"]').closest('article').querySelectorAll('button')].find((b) => b.textContent === 'Stop')`,
    );
    await stop.click();
    await waitFor(() => session.execute('return !!document.querySelector(".runner-run.button-primary")'), { what: 'the run to end' });

    const slow = await pane(session, 'slow');
    const llama = await pane(session, 'llama3');
    assert.match(slow.text, /Stopped/);
    assert.ok(!slow.text.includes('never seen') && !slow.text.includes('FOREIGN'), slow.text);
    assert.match(llama.text, /12 → 7 tok/);
    assert.match(llama.text, /free/);
    assert.match(await session.execute('return document.querySelector(".runner-results-head").textContent'), /Estimated cost free/);

    const [row] = await sqlSelect(session, 'SELECT * FROM runs');
    assert.equal(row.prompt_id, PROMPT_ID);
    assert.equal(row.prompt_title, 'Rivers');
    assert.equal(row.filled_prompt, 'Write about rivers as a haiku.');
    assert.equal(row.variables_json, '{"topic":"rivers","form":"haiku"}');
    assert.equal(row.params_json, '{"temperature":0.7,"max_tokens":1000}');
    const results = JSON.parse(row.results_json);
    assert.deepEqual(
      results.map((r) => [r.key, r.output, r.finish, r.cost_usd]),
      [
        [`custom:${ENDPOINT.id}:slow`, 'The first part ', 'cancelled', null],
        ['ollama:llama3', `Here is [a link](${LINK}) and **bold** text.`, 'stop', 0],
      ],
    );
    const sent = fake.requests.filter((r) => r.body?.messages?.at(-1)?.content === 'Write about rivers as a haiku.');
    assert.equal(sent.length, 2);
    for (const r of sent) assert.ok(!r.body.messages.some((m) => m.role === 'system'), 'a blank system prompt is not sent');
    assert.equal(sent.find((r) => r.url === '/chat/completions').body.max_tokens, 1000);

    await ctx.app.screenshot('runner-finished');
    held.release();
    const other = await foreign;
    assert.equal(other.value.results[0].output, 'FOREIGN TEXT');
  });

  it('opens a link of an answer in the default browser and stays where it is', async () => {
    const { session } = ctx.app;
    const link = await session.execute(`return document.querySelector('.runner-pane a[href="${LINK}"]')`);
    assert.equal(await link.attribute('target'), '_blank');
    await link.click();
    await waitFor(() => opened().includes(LINK), { what: 'the browser to be asked' });
    await sleep(300);
    assert.equal(await session.execute('return location.href'), 'app://localhost/runner');
    assert.ok(await session.execute('return !!document.querySelector(".runner-pane")'), 'the results are still shown');
  });

  it('Ctrl+Enter with a blank prompt only asks for one; the History lists the run', async () => {
    const { session } = ctx.app;
    await typeInto(session, '.runner-text', '');
    await pressCtrlEnter(session);
    await waitForToast(session, (m) => m === 'Enter a prompt first.');

    await openPage(session, 'History', 'history');
    const entries = await waitFor(
      async () => {
        const list = await session.execute(`return [...document.querySelectorAll('.history-entry')].map((e) => e.textContent)`);
        return list.length > 0 && list;
      },
      { what: 'the run in the History' },
    );
    assert.equal(entries.length, 1);
    assert.match(entries[0], /^Rivers.* · 2 modelsSlow modelLlama 3$/);
  });
});

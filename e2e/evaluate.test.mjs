// The Evaluate page in the real window against the fake provider: an A/B batch built from a
// pasted table, stopped while one model hangs, its missing cells run with one answer failing,
// ratings and a note stored; a dataset imported from a CSV file and a batch exported as one
// through the file dialog's test-only stand-in; a running batch kept across pages and marked
// stopped by a reload.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { invoke } from './lib/page.mjs';
import { modelEntry, openPage, seedModelSettings } from './lib/runner-setup.mjs';
import { hold, startSseFake } from './lib/sse-fake.mjs';
import { button, clickButton, waitForToast } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

const ENDPOINT = { id: 'e2e-eval', name: 'Fake endpoint', baseUrl: '' };
const PROMPT_ID = '7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const VERSION_ID = '7c1d2e3f-4a5b-4c6d-8e7f-000000000001';
const CURRENT = 'Explain {{topic}} to {{audience}}.';
const OLDER = 'Describe {{topic}} for {{audience}}.';
const TABLE = 'topic,audience,__proto__\nrivers,children,x\nvolcanoes,students,y\ntides,adults,z';

const files = mkdtempSync(join(tmpdir(), 'vespra-evaluate-'));
after(() => rmSync(files, { recursive: true, force: true }));

// The file dialog's test-only stand-in: answers for the next dialogs; what they were asked.
const fileDialog = (session, args) => invoke(session, 'test_file_dialog', args);

// The export's text as fixed for spreadsheets, written here on its own: every cell behind an
// apostrophe when it starts like a formula, quoted when it must be; CRLF after every line.
function expectedCsv(lines) {
  const cell = (value) => {
    let text = value == null ? '' : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
    return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
  };
  return `\uFEFF${lines.map((line) => line.map(cell).join(',')).join('\r\n')}\r\n`;
}

const fast = modelEntry('custom', 'fast', 'Fast model', ENDPOINT.id);
const slow = modelEntry('custom', 'hang', 'Hanging model', ENDPOINT.id);

// Sets a field's text the way the page sees typing (React listens to the input event).
const setField = (session, element, text) =>
  session.execute(
    `const [el, text] = arguments;
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));`,
    element,
    text,
  );

const text = (session, css) => session.execute('return document.querySelector(arguments[0])?.textContent ?? null', css);
const cellsOf = (session, batchId) =>
  sqlSelect(session, 'SELECT variant, row_index, model_key, result_json, rating, note FROM batch_cells WHERE batch_id=? ORDER BY row_index, variant, model_key', [batchId]);

// The grid's cell element at a row (0-based) and column (header order, 0-based).
const gridCell = (session, row, column) =>
  session.execute(
    `const rows = document.querySelectorAll('.batch-grid-body [role="row"]');
    return rows[arguments[0]].querySelectorAll('.batch-grid-cell')[arguments[1]];`,
    row,
    column,
  );

describe('the Evaluate page', () => {
  const ctx = useApp({ name: 'evaluate' });
  let fake;
  let held = hold();
  let hanging = true;

  before(async () => {
    fake = await startSseFake((id, request) => {
      const sent = request.messages?.at(-1)?.content ?? '';
      if (id === 'hang' && hanging) return [{ text: 'thinking ' }, { wait: held.promise }, { finish: ['stop', 1, 1] }];
      if (id === 'hang' && sent === 'Explain tides to adults.') return [{ status: 500, body: '{"error":{"message":"the fake broke"}}' }];
      return [{ text: `${id} on: ${sent}` }, { finish: ['stop', 12, 8] }];
    });
    ENDPOINT.baseUrl = fake.origin;
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await inPage(
      session,
      `const [id, versionId, current, older] = arguments;
      await vespra.libraryDb.insertPrompt({ id, title: 'Rivers prompt', content: current, folder_id: null, tags: [], description: '',
        is_favorite: false, use_count: 0, last_used_at: null, created_at: '2026-03-01T09:00:00.000Z', updated_at: '2026-03-02T09:00:00.000Z' });
      await vespra.libraryDb.insertVersion({ id: versionId, prompt_id: id, content: older, created_at: '2026-03-01T09:00:00.000Z' });`,
      PROMPT_ID,
      VERSION_ID,
      CURRENT,
      OLDER,
    );
    await seedModelSettings(session, {
      endpoint: ENDPOINT,
      models: [fast, slow],
      selected: [fast.key, slow.key],
      path: `/evaluate?prompt=${PROMPT_ID}`,
    });
  });
  after(async () => {
    held.release();
    await fake?.close();
  });

  it('runs an A/B batch, stops it with calls hanging, runs the missing cells, and stores ratings and a note', async () => {
    const { session } = ctx.app;
    const promptSelect = await waitFor(() => session.execute(`return [...document.querySelectorAll('.eval-form select')][0] ?? null`), {
      what: 'the new batch form',
    });
    await waitFor(async () => (await promptSelect.property('value')) === PROMPT_ID, { what: 'the prompt to be picked' });
    assert.equal(await session.execute('return location.pathname + location.search'), '/evaluate');

    // Compare the saved version (A) with the current text (B).
    const compare = await waitFor(() => session.execute(`return document.querySelector('.eval-check input:not([disabled])')`), {
      what: 'the compare checkbox to be enabled',
    });
    await compare.click();
    const versionA = await session.find('select[aria-label="Version A"]');
    const versionB = await session.find('select[aria-label="Version B"]');
    assert.equal(await versionA.property('value'), VERSION_ID);
    assert.equal(await versionB.property('value'), 'current');

    await clickButton(session, 'Paste table');
    await setField(session, await session.find('textarea[aria-label="Pasted table"]'), TABLE);
    await clickButton(session, 'Use this table');
    await waitForToast(session, (m) => m === '3 rows, columns: topic, audience, __proto__', 'the table to be taken');
    assert.equal(await (await session.find('textarea[aria-label="Row 2 topic"]')).property('value'), 'volcanoes');
    assert.equal(await (await session.find('.eval-dataset-pick input')).attribute('placeholder'), 'Rivers prompt data');

    const calls = await session.find('.eval-calls input');
    await setField(session, calls, '20');
    assert.equal(await calls.property('value'), '8');
    await setField(session, calls, '4');
    assert.equal(await text(session, '.eval-summary'), '3 rows × 2 models × 2 versions = 12 calls');
    assert.equal(await text(session, '.eval-problem'), null);
    await session.execute(`document.querySelectorAll('.toast button').forEach((b) => b.click())`);
    await ctx.app.screenshot('evaluate-new-batch-form');

    await clickButton(session, '▶ Run batch');
    await waitFor(() => session.execute('return !!document.querySelector(".batch-view")'), { what: 'the batch view' });
    // Row by row, then versions, then models: with four at once and the second model hanging, the
    // first two rows start and then every slot hangs.
    await waitFor(() => fake.requests.filter((r) => r.method === 'POST').length === 8, { what: 'eight requests' });
    await waitFor(async () => (await text(session, '.batch-progress-text')) === '4/12 done · running', { what: 'four answers' });
    await sleep(300);
    assert.equal(fake.requests.filter((r) => r.method === 'POST').length, 8);
    assert.equal(await session.execute('return document.querySelectorAll(".batch-running").length'), 8);

    // Another page and back: the batch is still running.
    await openPage(session, 'Runner', 'runner');
    await openPage(session, 'Evaluate', 'evaluate');
    await clickButton(session, '■ Stop', '.batch-actions');
    const runMissing = await waitFor(() => session.execute(`return [...document.querySelectorAll('.batch-actions button')].find((b) => b.textContent === '▶ Run 8 missing') ?? null`), {
      what: 'the stop to end the run',
    });
    await waitFor(() => fake.cut.filter((m) => m === 'hang').length === 4, { what: 'the four hanging answers to be left' });
    const [batch] = await sqlSelect(session, 'SELECT * FROM batches');
    assert.equal(batch.status, 'stopped');
    assert.equal(batch.concurrency, 4);
    assert.equal(batch.prompt_id, PROMPT_ID);
    assert.deepEqual(JSON.parse(batch.rows_json)[0], JSON.parse('{"topic":"rivers","audience":"children","__proto__":"x"}'));
    assert.deepEqual(
      JSON.parse(batch.variants_json).map((v) => [v.content, v.version_id]),
      [
        [OLDER, VERSION_ID],
        [CURRENT, null],
      ],
    );
    assert.deepEqual((await cellsOf(session, batch.id)).map((c) => `${c.variant}|${c.row_index}|${c.model_key}`), [
      `0|0|${fast.key}`,
      `1|0|${fast.key}`,
      `0|1|${fast.key}`,
      `1|1|${fast.key}`,
    ]);
    assert.equal(await text(session, '.batch-progress-text'), '4/12 done · stopped');

    // The hanging model answers now, except once with a 500.
    hanging = false;
    await runMissing.click();
    await waitFor(async () => (await text(session, '.batch-progress-text')) === '12/12 done · 1 failed', { what: 'every cell to be done' });
    const posts = fake.requests.filter((r) => r.method === 'POST');
    assert.equal(posts.length, 16);
    assert.deepEqual(
      [...new Set(posts.map((r) => r.body.messages.at(-1).content))].sort(),
      [
        'Describe rivers for children.',
        'Describe tides for adults.',
        'Describe volcanoes for students.',
        'Explain rivers to children.',
        'Explain tides to adults.',
        'Explain volcanoes to students.',
      ],
    );
    const cells = await cellsOf(session, batch.id);
    assert.equal(cells.length, 12);
    const failed = cells.filter((c) => JSON.parse(c.result_json).error);
    assert.equal(failed.length, 1);
    assert.deepEqual([failed[0].variant, failed[0].row_index, failed[0].model_key], [1, 2, slow.key]);
    assert.equal((await sqlSelect(session, 'SELECT status FROM batches'))[0].status, 'done');
    assert.equal(await session.execute(`return [...document.querySelectorAll('.batch-actions button')].some((b) => b.textContent.includes('missing'))`), false);

    // Thumbs up on one answer; on another a note, left by clicking a rating of the same cell.
    const first = await gridCell(session, 0, 0);
    await (await first.findAll('button[title="Good (5)"]'))[0].click();
    const second = await gridCell(session, 1, 2);
    await (await second.findAll('.batch-note-open'))[0].click();
    await session.sendKeys('too vague');
    await (await second.findAll('button[title="Rate 3 of 5"]'))[0].click();
    await waitFor(async () => (await cellsOf(session, batch.id)).filter((c) => c.rating !== null).length === 2, { what: 'two ratings stored' });
    const rated = (await cellsOf(session, batch.id)).filter((c) => c.rating !== null);
    assert.deepEqual(
      rated.map((c) => [c.variant, c.row_index, c.model_key, c.rating, c.note]),
      [
        [0, 0, fast.key, 5, ''],
        [0, 1, slow.key, 3, 'too vague'],
      ],
    );
    assert.equal(fake.requests.filter((r) => r.method === 'POST').length, 16);
    // The per-model table: done, errors, rated, average, up / down for the hanging model's A.
    await waitFor(async () => (await text(session, '.batch-models tbody tr:nth-child(2)'))?.startsWith('Hanging modelA3/3013.00 / 0'), {
      what: 'the summary to count the rating',
    });
    assert.match(await text(session, '.eval-entry.active'), /done 12\/12/);
    await session.execute(`document.querySelector(".eval-main").scrollTo(0, 0)`);
    await ctx.app.screenshot('evaluate-finished-batch');
  });

  it('imports a dataset from a CSV file and exports the batch as the CSV of its stored cells', async () => {
    const { session } = ctx.app;
    const csv = join(files, 'Weekly topics.csv');
    // A spreadsheet's file: semicolons, a quoted cell with a line break and quotes, a formula.
    writeFileSync(csv, '\uFEFFtopic;audience\r\n"deep ""sea""\nvents";=1+1\r\ndeserts;teens\r\n');
    await clickButton(session, '+ New');
    const promptSelect = await waitFor(() => session.execute(`return document.querySelector('.eval-form select')`), { what: 'the form' });
    await session.execute(
      `const el = arguments[0]; Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
      el.dispatchEvent(new Event('change', { bubbles: true }));`,
      promptSelect,
      PROMPT_ID,
    );
    await fileDialog(session, { answers: [{ paths: [csv] }] });
    await clickButton(session, 'Import CSV…');
    await waitForToast(session, (m) => m === '2 rows, columns: topic, audience', 'the import');
    const [asked] = await fileDialog(session, {});
    assert.deepEqual([asked.mode, asked.multiple, asked.filter.name, asked.filter.extensions], ['open', true, 'Table (CSV)', ['csv', 'tsv', 'txt']]);
    assert.equal(await (await session.find('.eval-dataset-pick input')).property('value'), 'Weekly topics');
    assert.equal(await (await session.find('textarea[aria-label="Row 1 topic"]')).property('value'), 'deep "sea"\nvents');
    // Only the fast model this time.
    await (await session.execute(`return [...document.querySelectorAll('.eval-model')].find((l) => l.textContent === 'Hanging model').querySelector('input')`)).click();
    await clickButton(session, '▶ Run batch');
    await waitFor(async () => (await text(session, '.batch-progress-text')) === '2/2 done', { what: 'the batch to finish' });
    const [batch] = await sqlSelect(session, 'SELECT * FROM batches ORDER BY created_at DESC LIMIT 1');
    await (await (await gridCell(session, 1, 0)).findAll('button[title="Bad (1)"]'))[0].click();
    await waitFor(async () => (await sqlSelect(session, 'SELECT rating FROM batch_cells WHERE batch_id=? AND rating=1', [batch.id])).length === 1, {
      what: 'the rating',
    });

    const target = join(files, 'export.csv');
    await fileDialog(session, { answers: [{ paths: [target] }] });
    await clickButton(session, 'Export CSV');
    await waitForToast(session, (m) => m === `Exported to ${target}`, 'the export');
    const saveAsked = (await fileDialog(session, {})).at(-1);
    assert.deepEqual([saveAsked.mode, saveAsked.suggestedName, saveAsked.filter.name], ['save', `rivers-prompt-${batch.created_at.slice(0, 10)}.csv`, 'CSV']);
    await fileDialog(session, { off: true });

    const cells = await sqlSelect(session, 'SELECT * FROM batch_cells WHERE batch_id=? ORDER BY row_index', [batch.id]);
    const rows = JSON.parse(batch.rows_json);
    const label = JSON.parse(batch.variants_json)[0].label;
    const lines = [['version', 'row', 'topic', 'audience', 'model', 'provider', 'rating', 'note', 'output', 'error', 'finish', 'input_tokens', 'output_tokens', 'latency_ms', 'cost_usd']];
    for (const c of cells) {
      const r = JSON.parse(c.result_json);
      lines.push([`A: ${label}`, c.row_index + 1, rows[c.row_index].topic, rows[c.row_index].audience, 'Fast model', 'custom', c.rating, c.note, r.output, r.error, r.finish, r.input_tokens, r.output_tokens, r.latency_ms, r.cost_usd]);
    }
    const written = readFileSync(target);
    assert.equal(written.toString('utf8'), expectedCsv(lines));
    assert.deepEqual([...written.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.match(written.toString('utf8'), /,'=1\+1,/);
  });

  it('a batch left running by a page that is gone reads as stopped after a reload', async () => {
    const { session } = ctx.app;
    hanging = true;
    held = hold();
    await clickButton(session, '+ New');
    const calls = await waitFor(() => session.execute(`return document.querySelector('.eval-calls input')`), { what: 'the form' });
    const promptSelect = await session.find('.eval-form select');
    await setField(session, calls, '2');
    await session.execute(
      `const el = arguments[0]; Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[1]);
      el.dispatchEvent(new Event('change', { bubbles: true }));`,
      promptSelect,
      PROMPT_ID,
    );
    await clickButton(session, '+ Row');
    await setField(session, await session.find('textarea[aria-label="Row 1 topic"]'), 'glaciers');
    const before = fake.requests.length;
    await clickButton(session, '▶ Run batch');
    await waitFor(() => fake.requests.length === before + 2, { what: 'both calls' });
    await waitFor(async () => (await text(session, '.batch-progress-text')) === '1/2 done · running', { what: 'the fast answer' });
    assert.equal(await text(session, '.eval-entry.active .eval-status'), 'running');

    await session.navigate('app://localhost/evaluate');
    await waitFor(async () => (await text(session, '.eval-entry.active .eval-status')) === 'stopped', { what: 'the batch to read as stopped' });
    const [newest] = await sqlSelect(session, 'SELECT status, dataset_name FROM batches ORDER BY created_at DESC');
    assert.deepEqual(newest, { status: 'stopped', dataset_name: 'Rivers prompt data' });
    assert.equal(await text(session, '.batch-progress-text'), '1/2 done · stopped');
    await button(session, '▶ Run 1 missing');
    held.release();
  });
});

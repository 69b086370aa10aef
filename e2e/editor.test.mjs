// The prompt editor in the real window: saving with Ctrl+S keeps the replaced text as a version,
// the Versions tab folds the diff, restore only touches the editor, Copy reaches the system
// clipboard, export writes its file through export_save (the save dialog's stand-in picks the
// file), AI improve goes through the real command to a fake Anthropic endpoint, and Ctrl+Enter
// saves before opening the Runner. The tests share one profile and run in order.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAnthropicFake } from './lib/anthropic-fake.mjs';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { chord } from './lib/keyboard.mjs';
import { invoke } from './lib/page.mjs';
import { clickButton, toasts, waitForToast } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const TWENTY_LINES = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n');
const IMPROVED = 'Write a short brief about {{subject}}.';

const editorText = (session) => session.execute(`return document.querySelector('.prompt-textarea')?.value ?? null`);
const saveLabel = (session) => session.execute(`return document.querySelector('.editor-save-btn')?.textContent ?? null`);
const promptRow = async (session, id) =>
  (await sqlSelect(session, 'SELECT title, content, updated_at FROM prompts WHERE id=?', [id]))[0];
const versionRows = (session, id) =>
  sqlSelect(session, 'SELECT content FROM prompt_versions WHERE prompt_id=? ORDER BY created_at, rowid', [id]);

// Closes every toast, so none covers the control a test clicks next.
async function dismissToasts(session) {
  await session.execute(`for (const b of document.querySelectorAll('.toast-stack .toast-close')) b.click();`);
  await waitFor(async () => (await toasts(session)).length === 0, { what: 'the toasts to close' });
}

// Makes a prompt through the store (which selects it) and waits for the editor to show it.
async function newPrompt(session, fields) {
  const id = await inPage(session, 'return (await vespra.libraryStore.getState().create(args[0])).id;', fields);
  await waitFor(async () => (await editorText(session)) === fields.content, { what: 'the editor to show the prompt' });
  return id;
}

// Types at `offset` of the prompt text (the end when null), key by key, into the focused text area.
async function typeInText(session, offset, text) {
  const area = await session.find('.prompt-textarea');
  await area.click();
  await session.execute(
    `const area = document.querySelector('.prompt-textarea');
    const at = arguments[0] ?? area.value.length;
    area.setSelectionRange(at, at);`,
    offset,
  );
  await session.sendKeys(text);
}

describe('the prompt editor', () => {
  let anthropic;
  const options = { name: 'editor', env: {} };
  before(async () => {
    anthropic = await startAnthropicFake(
      () =>
        'Here is the result:\n```json\n' +
        JSON.stringify({ improved_prompt: IMPROVED, changes: ['Named the subject', 'Asked for brevity'], why: 'It says what it wants.' }) +
        '\n```',
    );
    options.env.VESPRA_TEST_ANTHROPIC_BASE = anthropic.origin;
  });
  after(() => anthropic?.close());
  const ctx = useApp(options);
  let id;

  it('Ctrl+S keeps the replaced text as a version; the Versions tab shows the folded diff', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    id = await newPrompt(session, { title: 'Twenty lines', content: TWENTY_LINES });
    await typeInText(session, TWENTY_LINES.indexOf('\nline 11'), ' edited');
    assert.equal(await saveLabel(session), 'Save •');
    await ctx.app.screenshot('editor');

    await chord(session, 'Control', 's');
    await waitFor(async () => (await versionRows(session, id)).length === 1, { what: 'the version row' });
    assert.deepEqual(await versionRows(session, id), [{ content: TWENTY_LINES }]);
    assert.equal((await promptRow(session, id)).content, TWENTY_LINES.replace('line 10\n', 'line 10 edited\n'));
    assert.equal(await saveLabel(session), '✓ Saved');

    await clickButton(session, 'Versions', '.editor-tabs');
    const rows = await waitFor(
      async () => {
        const shown = await session.execute(
          `return [...document.querySelectorAll('.version-diff-pre .diff-line')].map((r) => r.textContent)`,
        );
        return shown.length > 0 && shown;
      },
      { what: 'the diff' },
    );
    assert.deepEqual(rows, [
      '⋯ 6 unchanged lines',
      ' line 7',
      ' line 8',
      ' line 9',
      '\u2212line 10',
      '+line 10 edited',
      ' line 11',
      ' line 12',
      ' line 13',
      '⋯ 7 unchanged lines',
    ]);
    await ctx.app.screenshot('editor-versions');
  });

  it('Restore puts the version in the editor unsaved and leaves the library file alone', async () => {
    const { session } = ctx.app;
    const before = [await promptRow(session, id), await versionRows(session, id)];
    await clickButton(session, '↩ Restore', '.version-diff-header');
    await waitFor(async () => (await editorText(session)) === TWENTY_LINES, { what: 'the restored text' });
    // The "✓ Saved" of the last save may still be showing; then the unsaved mark.
    await waitFor(async () => (await saveLabel(session)) === 'Save •', { what: 'the unsaved mark' });
    assert.deepEqual([await promptRow(session, id), await versionRows(session, id)], before);
  });

  it('Copy puts the editor\'s text on the clipboard and counts a use', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    await clickButton(session, 'Copy', '.editor-save-bar');
    await waitForToast(session, (m) => m === 'Copied', 'the copied toast');
    const used = await sqlSelect(session, 'SELECT use_count FROM prompts WHERE id=?', [id]);
    assert.deepEqual(used, [{ use_count: 1 }]);
    // Pasted with Ctrl+V into a text area of the test's own: what the system clipboard holds.
    await session.execute(`
      const box = document.createElement('textarea');
      box.id = 'paste-target';
      document.body.appendChild(box);
      box.focus();`);
    try {
      await chord(session, 'Control', 'v');
      assert.equal(await session.execute(`return document.getElementById('paste-target').value`), TWENTY_LINES);
    } finally {
      await session.execute(`document.getElementById('paste-target').remove()`);
    }
  });

  it('Export hands the Markdown text to export_save under the name the title gives', async () => {
    const { session } = ctx.app;
    await newPrompt(session, { title: 'Weekly report: Q3 / EU', content: 'Report on {{region}}' });
    // The save dialog's stand-in answers with a file in this profile's home.
    const file = join(process.env.HOME, 'chosen-by-user.md');
    const dialog = (args) => invoke(session, 'test_file_dialog', args);
    await dialog({ answers: [{ paths: [file] }] });
    try {
      await clickButton(session, '↓ Export', '.editor-header-actions');
      await waitForToast(session, (m) => m === `Saved ${file}`, 'the saved toast');
      assert.deepEqual(
        (await dialog({})).map((q) => [q.mode, q.suggestedName]),
        [['save', 'weekly-report-q3-eu.md']],
      );
      assert.equal(
        readFileSync(file, 'utf8'),
        '<!-- vespra:prompt {"description":""} -->\n# Weekly report: Q3 / EU\n\nReport on {{region}}\n',
      );
    } finally {
      await dialog({ off: true });
    }
  });

  it('AI improve asks Claude through the real command; apply and save leaves both texts in Versions', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    assert.equal(await invoke(session, 'secret_set', { name: 'claude_api_key', value: 'sk-ant-e2e-editor' }), null);
    const stored = 'Write about {{topic}}.';
    const promptId = await newPrompt(session, { title: 'To improve', content: stored });
    await typeInText(session, null, ' Keep it short.');
    const edited = `${stored} Keep it short.`;

    await clickButton(session, '✨ AI Improve ▼', '.improve-section');
    await clickButton(session, 'Improve', '.improve-panel');
    await waitFor(
      () => session.execute(`return document.querySelector('.improve-why')?.textContent === 'It says what it wants.'`),
      { what: 'the improve result' },
    );
    assert.equal(anthropic.requests.length, 1);
    const [request] = anthropic.requests;
    assert.equal(request.url, '/v1/messages');
    assert.equal(request.headers['x-api-key'], 'sk-ant-e2e-editor');
    assert.equal(request.body.model, 'claude-haiku-5-5');
    assert.match(request.body.messages[0].content, /this goal: Make it clearer and more effective\n/);
    assert.ok(request.body.messages[0].content.endsWith(`<prompt>\n${edited}\n</prompt>`));
    assert.deepEqual(
      await session.execute(`return [...document.querySelectorAll('.improve-warning p')].map((p) => p.textContent)`),
      [
        'Drops {{topic}}: runs and batches would no longer fill it.',
        'Adds {{subject}}: datasets need a column for it.',
      ],
    );
    await ctx.app.screenshot('editor-improve');

    // Below the review, in the scrolling part of the tab: scrolled to, as the user does.
    await session.execute(`document.querySelector('.improve-actions').scrollIntoView({ block: 'nearest' })`);
    await clickButton(session, '✓ Apply and save', '.improve-actions');
    await waitForToast(session, (m) => m === 'Improved prompt saved. The previous text is in Versions.', 'the applied toast');
    assert.deepEqual(await versionRows(session, promptId), [{ content: stored }, { content: edited }]);
    assert.equal((await promptRow(session, promptId)).content, IMPROVED);
    assert.equal(await editorText(session), IMPROVED);
    assert.equal(await saveLabel(session), 'Save');
  });

  it('Ctrl+Enter with unsaved edits saves them, then shows the Runner for the prompt', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    const promptId = await newPrompt(session, { title: 'Run me', content: 'Say hi' });
    await typeInText(session, null, ' to {{name}}');
    // The Runner takes the prompt from the address and then drops the query: record the address.
    await session.execute(
      `const push = history.pushState;
      window.__pushed = [];
      history.pushState = function (state, title, url) {
        window.__pushed.push(String(url));
        return push.apply(this, arguments);
      };`,
    );
    await chord(session, 'Control', 'Enter');
    const runner = await waitFor(
      () =>
        session.execute(`
          const view = document.querySelector('.runner-view');
          return view && { select: view.querySelector('select').value, text: view.querySelector('.runner-text').value };`),
      { what: 'the Runner' },
    );
    assert.deepEqual(await session.execute('return window.__pushed'), [`/runner?prompt=${encodeURIComponent(promptId)}`]);
    assert.equal((await promptRow(session, promptId)).content, 'Say hi to {{name}}');
    await waitFor(async () => (await session.execute('return document.querySelector(".runner-view select").value')) === promptId, {
      what: 'the Runner to take the prompt',
    });
    assert.equal(await session.execute('return document.querySelector(".runner-text").value'), 'Say hi to {{name}}');
    assert.ok(runner);
    assert.deepEqual(
      (await toasts(session)).filter((t) => t.kind === 'error'),
      [],
    );
  });
});

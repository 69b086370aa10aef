import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { invoke, post } from './lib/page.mjs';

describe('the command channel of the page', () => {
  const ctx = useApp({ name: 'channel' });

  it('answers a command with its value', async () => {
    const cases = [
      ['{{name}} {{ name }} {{name}}', ['name', ' name ']],
      ['Grüße {{städte}} und {{😀}}', ['städte', '😀']],
      ['{{a\nb}}', ['a\nb']],
      ['', []],
      // Text cut inside an emoji: the lone surrogate arrives as U+FFFD instead of losing the call.
      ['{{a\uD800}}', ['a\uFFFD']],
    ];
    for (const [template, expected] of cases) {
      assert.deepEqual(
        await invoke(ctx.app.session, 'extract_prompt_variables', { template }),
        expected,
        template,
      );
    }
  });

  it('rejects refused, unknown and malformed commands with their sentences', async () => {
    const cases = [
      ['plugin:window|close', {}, 'Command plugin:window|close not allowed by ACL'],
      ['plugin:sql|', {}, 'Command plugin:sql| not allowed by ACL'],
      ['plugin:tray|new', {}, 'plugin tray not found'],
      ['nope', {}, 'Command nope not found'],
      ['Extract_prompt_variables', { template: '' }, 'Command Extract_prompt_variables not found'],
      [
        'extract_prompt_variables',
        {},
        'invalid args `template` for command `extract_prompt_variables`: command extract_prompt_variables missing required key template',
      ],
    ];
    for (const [cmd, args, sentence] of cases) {
      await assert.rejects(invoke(ctx.app.session, cmd, args), { message: sentence }, cmd);
    }
  });

  it('rejects a call whose command ended without answering', async () => {
    // A test-build command that drops its answer on a worker thread.
    await assert.rejects(invoke(ctx.app.session, 'test_unanswered'), {
      message: 'Command test_unanswered ended without an answer',
    });
  });

  it('answers messages that are not plain calls', async () => {
    const cases = [
      [
        { cmd: 'extract_prompt_variables', bytes: [1, 2, 3] },
        'invalid args `template` for command `extract_prompt_variables`: command extract_prompt_variables expected a value for key template but the IPC call used a bytes payload',
      ],
      [{ cmd: 'nope', bytes: [1] }, 'Command nope not found'],
      [{ cmd: 5, args: {} }, 'The command message has no command name.'],
      [{ args: {} }, 'The command message has no command name.'],
      [{ cmd: 'nope', bytes: [1, 256] }, "The command message's bytes must be whole numbers from 0 to 255."],
      [{ cmd: 'nope', args: {}, bytes: [1] }, 'The command message has both arguments and bytes.'],
    ];
    for (const [message, sentence] of cases) {
      assert.deepEqual(
        await post(ctx.app.session, message),
        { ok: false, error: sentence },
        JSON.stringify(message),
      );
    }
  });

  it('gives each of many calls in flight its own answer', async () => {
    const answers = await ctx.app.session.executeAsync(`
      const done = arguments[0];
      const call = (i) => window.webkit.messageHandlers.ipc
        .postMessage({ cmd: i % 7 === 0 ? 'nope' + i : 'extract_prompt_variables', args: { template: '{{v' + i + '}}' } })
        .then((reply) => JSON.parse(reply));
      Promise.all(Array.from({ length: 500 }, (_, i) => call(i))).then(done, (e) => done(String(e)));`);
    assert.equal(answers.length, 500);
    answers.forEach((answer, i) => {
      const expected =
        i % 7 === 0 ? { ok: false, error: `Command nope${i} not found` } : { ok: true, value: [`v${i}`] };
      assert.deepEqual(answer, expected, `call ${i}`);
    });
  });

  it('still answers after the page is loaded again', async () => {
    const { session } = ctx.app;
    await session.navigate('app://localhost/settings');
    assert.deepEqual(await invoke(session, 'extract_prompt_variables', { template: '{{again}}' }), ['again']);
  });
});

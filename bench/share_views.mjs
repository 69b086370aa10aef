// The share views with 1,000 links answered by the fake API service, in the real web view:
// (a) Settings' Shared links section, from the moment share_list's answer reaches the page until
//     the list of 1,000 is in the page (its rows near the view drawn) and the next frame has
//     painted (nothing listed before);
// (b) the share dialog of a prompt whose link is the last of the loaded list, from the click on
//     Share until the dialog shows the link with its buttons and has painted.
// Targets: (a) <= 100 ms, (b) <= 50 ms. Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a
// private Xvfb, a private bus and keyring.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { startAccountService } from '../tests/fakes/account_service.mjs';
import { inPage, waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const LINKS = 1000;
const REPEATS = 12;
const TARGET_LIST_MS = 100;
const TARGET_DIALOG_MS = 50;
const DAY = 86_400_000;
const title = (i) => `Shared prompt number ${i + 1} with a longer title`;

// Shared by both timings, run in the page.
const HELPERS = `
const nav = (label) => [...document.querySelectorAll('nav.sidebar button')].find((b) => b.textContent.endsWith(label));
const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
// Resolves once test() holds, checked after every change of the page; fails after 10 s.
const when = (test, what = String(test)) => new Promise((resolve, reject) => {
  if (test()) return resolve();
  const timer = setTimeout(() => { watch.disconnect(); reject(new Error('no ' + what)); }, 10000);
  const watch = new MutationObserver(() => {
    if (!test()) return;
    watch.disconnect();
    clearTimeout(timer);
    resolve();
  });
  watch.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
});`;

const LIST_SCRIPT = `
const [links, lastTitle, repeats, done] = arguments;
${HELPERS}
// The moment each answer to share_list reaches the page, before the page reads it.
const ipc = window.webkit.messageHandlers.ipc;
const post = ipc.postMessage.bind(ipc);
let answered = null;
ipc.postMessage = (message) => {
  const reply = post(message);
  if (message.cmd === 'share_list') reply.then(() => { answered = performance.now(); });
  return reply;
};
// The rows near the view are drawn; the list is sized for all of them.
const rows = () => document.querySelectorAll('.shared-link').length;
const listed = () => rows() > 0 && document.querySelector('.shared-link-list').style.height === (links * 64 - 8) + 'px';
(async () => {
  const times = [];
  try {
    for (let i = 0; i < repeats; i++) {
      nav('Runner').click();
      await when(() => document.querySelector('[data-view="runner"]'));
      window.__vespra.shareStore.setState({ shares: null, loading: false, error: '' });
      await painted();
      answered = null;
      nav('Settings').click();
      await when(() => answered !== null && listed());
      await painted();
      times.push(performance.now() - answered);
    }
  } finally {
    ipc.postMessage = post;
  }
  // The last link is there too, at the end of the list.
  document.querySelector('.shared-link-list').scrollIntoView({ block: 'end' });
  await when(() => [...document.querySelectorAll('.shared-link-title')].some((t) => t.textContent === lastTitle));
  done({ times, drawn: rows() });
})().catch((e) => done({ error: String(e) }));`;

const DIALOG_SCRIPT = `
const [repeats, done] = arguments;
${HELPERS}
const share = () => [...document.querySelectorAll('.editor-header-actions button')].find((b) => b.textContent === 'Share');
const ready = () => {
  const dialog = document.querySelector('.overlay .share-dialog');
  const update = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Update with current text');
  return !!(update && !update.disabled && dialog.querySelector('input.share-url')?.value);
};
(async () => {
  const times = [];
  for (let i = 0; i < repeats; i++) {
    await painted();
    const t0 = performance.now();
    share().click();
    await when(ready);
    await painted();
    times.push(performance.now() - t0);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await when(() => !document.querySelector('.overlay .share-dialog'));
  }
  done({ times });
})().catch((e) => done({ error: String(e) }));`;

const ms = (v) => `${v.toFixed(1)} ms`;
const summary = (times, target) => {
  const m = median(times);
  return {
    pass: m <= target,
    text: `median ${ms(m)}, max ${ms(Math.max(...times))} over ${times.length} (target <= ${target} ms) ${m <= target ? 'PASS' : 'FAIL'}`,
  };
};

async function main() {
  const fake = await startAccountService();
  try {
    const env = { VESPRA_TEST_CORE_URL: fake.origin, VESPRA_TEST_API_URL: fake.origin, VESPRA_TEST_BROWSER: 'follow' };
    await withBenchApp(
      'share',
      async ({ session }) => {
        await waitForLibraryLoad(session);
        await session.setTimeouts({ script: 120_000 });
        const promptId = await inPage(
          session,
          'return (await vespra.libraryStore.getState().create({ title: "Shared", content: "Hello {{name}}" })).id;',
        );
        // Newest first in the list: the prompt's own link, oldest, comes last.
        const now = Date.now();
        for (let i = 0; i < LINKS; i++) {
          const expiry = [null, new Date(now + 7 * DAY).toISOString(), new Date(now - DAY).toISOString()][i % 3];
          fake.addShare({
            title: title(i),
            promptId: i === LINKS - 1 ? promptId : `elsewhere-${i}`,
            updatedAt: new Date(now - i * 60_000).toISOString(),
            expiresAt: i === LINKS - 1 ? null : expiry,
          });
        }
        // Signed in through the Settings page, as the user does.
        await session.execute(`[...document.querySelectorAll('nav.sidebar button')].find((b) => b.textContent.endsWith('Settings')).click()`);
        await waitFor(() => session.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Sign in with Holvik')`), {
          what: 'the Sign in button',
        });
        await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Sign in with Holvik').click()`);
        await waitFor(() => session.execute(`return document.querySelector('.shared-link-list')?.style.height === '${LINKS * 64 - 8}px'`), {
          what: 'the links after signing in',
          timeoutMs: 30_000,
        });

        const list = await session.executeAsync(LIST_SCRIPT, LINKS, title(LINKS - 1), REPEATS);
        if (list.error) throw new Error(list.error);
        const a = summary(list.times, TARGET_LIST_MS);
        console.log(`share_views: ${LINKS} links, in the real web view`, );
        console.log(
          `  (a) Shared links section, share_list's answer to the section painted (${list.drawn} rows near the view drawn): ${a.text}`,
        );

        await session.execute(`[...document.querySelectorAll('nav.sidebar button')].find((b) => b.textContent.endsWith('Library')).click()`);
        await waitFor(() => session.execute(`return document.querySelector('.editor-title-input')?.value === 'Shared'`), {
          what: 'the editor of the shared prompt',
        });
        const dialog = await session.executeAsync(DIALOG_SCRIPT, REPEATS);
        if (dialog.error) throw new Error(dialog.error);
        const b = summary(dialog.times, TARGET_DIALOG_MS);
        console.log(`  (b) share dialog with the list loaded, click on Share to ready and painted: ${b.text}`);
        if (!a.pass || !b.pass) process.exitCode = 1;
      },
      { env, keyring: true },
    );
  } finally {
    await fake.close();
  }
}

main().catch((e) => {
  console.error(`share_views: ${e.message}`);
  process.exitCode = 1;
});

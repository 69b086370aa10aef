// Typing into the prompt editor in the real web view: from each key's keydown (the event's own
// time stamp) to the first frame painted after it (a message posted from the next animation
// frame runs once that frame is drawn). Real keys through WebDriver, one at a time, in the middle
// of a prompt of 100,000 characters (target: median at most 16 ms) and of 1,000,000 characters
// (the largest text sync carries; reported).
// Beside it: the page's own share (from the input event to the end of React's update, which runs
// inside that event), the same keys in a bare text area of the same text outside React (what the
// engine's text area costs by itself), and the library store's changes while typing: a key press
// must leave the store, and so the left column and the prompt list, alone.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const SIZES = [100_000, 1_000_000];
const KEYS = 40;
const WARM_UP = 5;
const TARGET_MS = 16;

// Puts the text in the editor (a new prompt, selected by the store) or in a bare text area, puts
// the caret in the middle and starts recording.
const SETUP = `
const [size, bare, done] = arguments;
const line = 'Summarize {{article}} for {{audience}}; keep names, numbers and dates exactly as written.\\n';
const content = line.repeat(Math.ceil(size / line.length)).slice(0, size);
const store = window.__vespra.libraryStore;
const record = (area) => {
  area.focus();
  area.setSelectionRange(size / 2, size / 2);
  const samples = [], page = [];
  let storeChanges = 0, inputAt = 0;
  const unsubscribe = store.subscribe(() => storeChanges++);
  const onKey = (e) => {
    const downAt = e.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => samples.push(performance.now() - downAt);
      channel.port2.postMessage(null);
    });
  };
  const onInputFirst = () => (inputAt = performance.now());
  const onInputLast = () => page.push(performance.now() - inputAt);
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('input', onInputFirst, true);
  window.addEventListener('input', onInputLast);
  window.__typingBench = {
    samples,
    stop() {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('input', onInputFirst, true);
      window.removeEventListener('input', onInputLast);
      unsubscribe();
      const length = area.value.length;
      if (bare) area.remove();
      return { storeChanges, length, page };
    },
  };
  done({ ready: true });
};
if (bare) {
  const area = document.createElement('textarea');
  area.style.cssText = 'position:fixed;inset:80px 40px 80px 260px;z-index:10';
  document.body.appendChild(area);
  area.value = content;
  record(area);
} else {
  store.getState().create({ title: 'Typing ' + size, content }).then(() => {
    const started = performance.now();
    const wait = () => {
      const area = document.querySelector('.prompt-textarea');
      if (area && area.value.length === size) record(area);
      else if (performance.now() - started > 20000) done({ error: 'the editor did not show the prompt' });
      else setTimeout(wait, 20);
    };
    wait();
  }, (e) => done({ error: String(e) }));
}`;

async function measure(session, size, bare) {
  const setup = await session.executeAsync(SETUP, size, bare);
  if (setup.error) throw new Error(setup.error);
  for (let i = 0; i < WARM_UP + KEYS; i++) {
    await session.sendKeys(String.fromCharCode(97 + (i % 26)));
    await waitFor(() => session.execute('return window.__typingBench.samples.length > arguments[0]', i), {
      what: `the frame after key ${i + 1}`,
      intervalMs: 5,
    });
  }
  const samples = (await session.execute('return window.__typingBench.samples')).slice(WARM_UP);
  const { storeChanges, length, page } = await session.execute('return window.__typingBench.stop()');
  if (length !== size + WARM_UP + KEYS) throw new Error(`The text holds ${length} characters after typing.`);
  return { samples, storeChanges, page: page.slice(WARM_UP) };
}

const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  await withBenchApp('editor-typing', async (app) => {
    await waitForLibraryLoad(app.session);
    await app.session.setTimeouts({ script: 120_000 });
    for (const size of SIZES) {
      const editor = await measure(app.session, size, false);
      const bare = await measure(app.session, size, true);
      const mid = median(editor.samples);
      const sorted = [...editor.samples].sort((a, b) => a - b);
      const target =
        size === 100_000 ? ` (target ≤ ${TARGET_MS} ms${mid <= TARGET_MS ? '' : ', OVER'})` : ' (reported)';
      console.log(
        `editor_typing: ${size.toLocaleString('en')} characters, caret in the middle: keystroke to paint median ` +
          `${ms(mid)}${target}, p90 ${ms(sorted[Math.floor(sorted.length * 0.9)])}, max ${ms(sorted.at(-1))} ` +
          `over ${editor.samples.length} keys`,
      );
      console.log(
        `  of which the page's own handling (input event to the end of React's update): median ${ms(median(editor.page))}; ` +
          `a bare text area of the same text outside React: median ${ms(median(bare.samples))}; ` +
          `library store changes while typing: ${editor.storeChanges}`,
      );
    }
  });
}

main().catch((e) => {
  console.error(`editor_typing: ${e.message}`);
  process.exitCode = 1;
});

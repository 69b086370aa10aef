// What the Runner, History and model-settings tests share: typing into the page's fields, the
// model settings written the way the page writes them, and a default browser that only records.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sqlExecute } from './in-page.mjs';
import { invoke } from './page.mjs';
import { waitFor } from './wait.mjs';

// Empties the field `css` and types `text` into it, as the user does. WebDriver's own clear does
// not fire the input event React listens to, so the emptying is the page's own setter and event.
export async function typeInto(session, css, text) {
  const field = await session.find(css);
  await session.execute(
    `const el = arguments[0];
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, '');
    el.dispatchEvent(new Event('input', { bubbles: true }));`,
    field,
  );
  if (text !== '') await field.sendKeys(text);
  return field;
}

// Clicks the sidebar entry `label` and waits for its page.
export async function openPage(session, label, view) {
  const button = await session.execute(
    `return [...document.querySelectorAll('.sidebar-nav button')].find((b) => b.textContent.endsWith(arguments[0]))`,
    label,
  );
  await button.click();
  await waitFor(() => session.execute(`return !!document.querySelector('.app-main [data-view="${view}"]')`), {
    what: `the ${label} page`,
  });
}

// The model settings as the store writes them (compact JSON), then a reload so the page starts
// with them. `endpoint` is { id, name, baseUrl } and is also saved in the keychain.
export async function seedModelSettings(session, { endpoint, models, selected = [], ollamaUrl, path = '/runner' }) {
  const set = (key, value) =>
    sqlExecute(session, 'INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)', [key, value]);
  if (endpoint) {
    await invoke(session, 'custom_endpoint_set', { id: endpoint.id, name: endpoint.name, baseUrl: endpoint.baseUrl });
    await set('customEndpoints', JSON.stringify([{ id: endpoint.id, name: endpoint.name, base_url: endpoint.baseUrl }]));
  }
  await set('models', JSON.stringify(models));
  await set('selectedModelKeys', JSON.stringify(selected));
  if (ollamaUrl) await set('ollamaUrl', ollamaUrl);
  await session.navigate(`app://localhost${path}`);
  await waitFor(() => session.execute('return !!window.__vespra && document.querySelector(".app-main [data-view]") !== null'), {
    what: 'the page to start again',
  });
}

// A model entry as the page's catalogue makes it.
export function modelEntry(provider, id, name = id, endpointId = null) {
  const key = provider === 'custom' ? `custom:${endpointId}:${id}` : `${provider}:${id}`;
  return endpointId === null ? { key, id, name, provider } : { key, id, name, provider, endpoint_id: endpointId };
}

// Makes a program that records the addresses it is asked to open the desktop's default browser,
// in this test file's XDG folders; call before the application starts. Returns the addresses so
// far as a function.
export function recordingBrowser() {
  const data = process.env.XDG_DATA_HOME;
  const config = process.env.XDG_CONFIG_HOME;
  if (!data || !config) throw new Error('The recording browser needs the fresh XDG folders of e2e/run.mjs.');
  const log = join(data, 'browser-opened.txt');
  const script = join(data, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(data, 'applications'), { recursive: true });
  writeFileSync(
    join(data, 'applications', 'e2e-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recording browser',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  mkdirSync(config, { recursive: true });
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n',
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

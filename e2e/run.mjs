// Runs every e2e/*.test.mjs (or the files given) with node's test runner, each file in its own
// D-Bus session with an unlocked keyring and fresh XDG folders and home, under the DISPLAY given
// or a private Xvfb. Daemon output goes to files under $VESPRA_OUT; node's reports are printed.
// Exits non-zero when any test fails, a file fails to run, or no test ran.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshHome } from './lib/fresh-home.mjs';
import { atExit, killGroup, spawnGroup } from './lib/processes.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.env.VESPRA_OUT || join(here, '..', 'out', 'e2e'));
// Node's own limit reports a hanging file as cancelled; the hard one kills it a little later.
const fileTimeoutS = Number(process.env.VESPRA_E2E_FILE_TIMEOUT_S || 300);
const nodeTimeoutMs = Math.max(fileTimeoutS - 20, 10) * 1000;

// The keyring password only has to be non-empty; the keyring lives in the file's fresh home.
const SESSION_SCRIPT = `
printf %s vespra-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
gdbus wait --session --timeout 10 org.freedesktop.secrets || { echo "no Secret Service on the bus" >&2; exit 1; }
exec "$@"`;

function testFiles() {
  const given = process.argv.slice(2);
  if (given.length) return given.map((f) => resolve(f));
  return readdirSync(here)
    .filter((f) => f.endsWith('.test.mjs'))
    .sort()
    .map((f) => join(here, f));
}

// Counts from the TAP report's closing lines ("# pass 3").
function tapCounts(file) {
  const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
  const count = (key) => Number(new RegExp(`^# ${key} (\\d+)$`, 'm').exec(text)?.[1] ?? 0);
  return {
    pass: count('pass'),
    fail: count('fail') + count('cancelled'),
    skipped: count('skipped') + count('todo'),
  };
}

function fileEnv(home, pgids) {
  const env = { ...process.env, ...home.env };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  env.NO_AT_BRIDGE = '1';
  env.VESPRA_OUT = out;
  env.VESPRA_E2E_PGIDS = pgids;
  env.NODE_DISABLE_COLORS = '1';
  return env;
}

function killListed(pgids) {
  if (!existsSync(pgids)) return;
  for (const line of readFileSync(pgids, 'utf8').split('\n')) if (line) killGroup(Number(line));
}

async function runFile(file) {
  const name = basename(file, '.mjs');
  console.log(`\n== ${basename(file)}`);
  const home = freshHome(`vespra-e2e-${name}-`);
  const pgids = join(home.root, 'pgids');
  writeFileSync(pgids, '');
  // Also run when the runner itself is ended by a signal.
  const cleanup = () => {
    killListed(pgids);
    home.remove();
  };
  atExit(cleanup);
  const spec = join(out, `${name}.spec.txt`);
  const tap = join(out, `${name}.tap`);
  rmSync(spec, { force: true });
  rmSync(tap, { force: true });
  const args = [
    '--',
    'sh',
    '-c',
    SESSION_SCRIPT,
    'sh',
    process.execPath,
    '--test',
    `--test-timeout=${nodeTimeoutMs}`,
    '--test-reporter=spec',
    `--test-reporter-destination=${spec}`,
    '--test-reporter=tap',
    `--test-reporter-destination=${tap}`,
    file,
  ];
  const child = spawnGroup('dbus-run-session', args, {
    log: join(out, `${name}.session.log`),
    env: fileEnv(home, pgids),
    cwd: dirname(here),
  });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    child.stopGroup();
  }, fileTimeoutS * 1000);
  const code = await new Promise((r) => child.once('exit', (c, signal) => r(c ?? signal)));
  clearTimeout(timer);
  await child.stopGroup(0);
  cleanup();

  if (existsSync(spec)) process.stdout.write(readFileSync(spec, 'utf8'));
  const counts = tapCounts(tap);
  let problem = null;
  if (timedOut) problem = `${basename(file)} was stopped after ${fileTimeoutS} s`;
  else if (code !== 0 && counts.fail === 0)
    problem = `${basename(file)} ended with ${code} (see ${join(out, `${name}.session.log`)})`;
  if (problem) {
    console.log(`✖ ${problem}`);
    counts.fail += 1;
  }
  return counts;
}

async function main() {
  mkdirSync(out, { recursive: true });
  const files = testFiles();
  let xvfb = null;
  if (!process.env.DISPLAY) {
    xvfb = await startXvfb(join(out, 'xvfb.log'));
    process.env.DISPLAY = xvfb.display;
  }
  const total = { pass: 0, fail: 0, skipped: 0 };
  try {
    for (const file of files) {
      const c = await runFile(file);
      total.pass += c.pass;
      total.fail += c.fail;
      total.skipped += c.skipped;
    }
  } finally {
    await xvfb?.stop();
  }
  console.log(
    `\ne2e: ${total.pass} passed, ${total.fail} failed${total.skipped ? `, ${total.skipped} skipped` : ''}`,
  );
  if (total.fail > 0 || total.pass === 0) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});

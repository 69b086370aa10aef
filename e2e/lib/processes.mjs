// Child process groups that must not outlive the run: each is started detached (its own group)
// and killed as a whole. Groups are also listed in $VESPRA_E2E_PGIDS so that the runner can kill
// what a test file left behind when it was itself killed.
import { spawn } from 'node:child_process';
import { appendFileSync, openSync, closeSync } from 'node:fs';

const live = new Set();
const cleanups = [];

// Runs `fn` (synchronously) when the process exits or is ended by a signal.
export function atExit(fn) {
  cleanups.push(fn);
}

export function killGroup(pid, signal = 'SIGKILL') {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

function killAll() {
  for (const fn of cleanups) fn();
  for (const pid of live) killGroup(pid);
}
process.on('exit', killAll);
for (const [signal, code] of [
  ['SIGINT', 130],
  ['SIGTERM', 143],
  ['SIGHUP', 129],
]) {
  process.once(signal, () => {
    process.stderr.write(`Stopped by ${signal}; child processes killed.\n`);
    killAll();
    process.exit(code);
  });
}

// Starts a command in its own process group with stdout and stderr appended to a log file;
// `extraFds` adds stdio entries from fd 3 on.
export function spawnGroup(command, args, { log, env, cwd, extraFds = [] } = {}) {
  const fd = openSync(log, 'a');
  try {
    const child = spawn(command, args, { env, cwd, stdio: ['ignore', fd, fd, ...extraFds], detached: true });
    live.add(child.pid);
    if (process.env.VESPRA_E2E_PGIDS) appendFileSync(process.env.VESPRA_E2E_PGIDS, `${child.pid}\n`);
    child.stopGroup = async (graceMs = 3000) => {
      if (child.exitCode === null && child.signalCode === null) {
        killGroup(child.pid, 'SIGTERM');
        const exited = new Promise((r) => child.once('exit', r));
        const timer = new Promise((r) => setTimeout(r, graceMs));
        await Promise.race([exited, timer]);
      }
      // Whatever the leader started stays in its group: end that too.
      killGroup(child.pid, 'SIGKILL');
      live.delete(child.pid);
    };
    return child;
  } finally {
    closeSync(fd);
  }
}

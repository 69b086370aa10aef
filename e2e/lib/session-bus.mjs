// A private D-Bus session bus (for runs that are not inside dbus-run-session), so that nothing
// autolaunches a bus of its own that outlives the run.
import { spawnGroup } from './processes.mjs';

export async function startSessionBus(log) {
  const daemon = spawnGroup('dbus-daemon', ['--session', '--nofork', '--print-address=3'], {
    log,
    extraFds: ['pipe'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(
      () => reject(new Error(`dbus-daemon did not start within 10 s (see ${log}).`)),
      10_000,
    );
    daemon.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    daemon.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dbus-daemon exited with ${code} (see ${log}).`));
    });
  });
  return { address, stop: () => daemon.stopGroup() };
}

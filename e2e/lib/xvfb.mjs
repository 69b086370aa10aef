// A private X server on a display number the server picks itself (-displayfd), never a fixed one.
import { spawnGroup } from './processes.mjs';

export async function startXvfb(log) {
  const server = spawnGroup('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    log,
    extraFds: ['pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start within 15 s (see ${log}).`)), 15_000);
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    server.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code} before it was ready (see ${log}).`));
    });
  });
  return { display, stop: () => server.stopGroup() };
}

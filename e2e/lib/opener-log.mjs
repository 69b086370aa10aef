// Where the test build's opener writes the addresses it would hand to the desktop
// (VESPRA_TEST_OPENER_LOG), one a line; removed after the file's tests.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { after } from 'node:test';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function openerLog() {
  const dir = mkdtempSync(join(tmpdir(), 'vespra-opener-'));
  const path = join(dir, 'opened.txt');
  after(() => rmSync(dir, { recursive: true, force: true }));
  return { path, opened: () => (existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : []) };
}

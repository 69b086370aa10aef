import { describe, expect, it } from 'vitest';
import { invoke, listen } from '../ipc';
import { hostExecutable, setupHost } from './host';

describe.skipIf(!hostExecutable())('the page client against the native test host', () => {
  setupHost();

  it('extract_prompt_variables answers each name once, in first-seen order', async () => {
    await expect(
      invoke('extract_prompt_variables', { template: '{{a}} {{b}} {{a}}' }),
    ).resolves.toEqual(['a', 'b']);
  });

  it('an unknown command rejects with the router sentence', async () => {
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('event listeners register and unregister', async () => {
    const unlisten = await listen('model-delta', () => {});
    await expect(unlisten()).resolves.toBeUndefined();
  });
});

import { describe, expect, it } from 'vitest';
import { hostExecutable, setupHost } from '../test/host';
import { deleteSetting, getSetting, setSetting } from './settings';

describe.skipIf(!hostExecutable())('settings against the real schema', () => {
  setupHost();

  it('round trip: absent is "", set, replace, delete', async () => {
    await expect(getSetting('onboarding')).resolves.toBe('');
    await setSetting('onboarding', 'done');
    await expect(getSetting('onboarding')).resolves.toBe('done');
    await setSetting('onboarding', 'again "quoted" ✓');
    await expect(getSetting('onboarding')).resolves.toBe('again "quoted" ✓');
    await setSetting('other', '');
    await expect(getSetting('other')).resolves.toBe('');
    await deleteSetting('onboarding');
    await expect(getSetting('onboarding')).resolves.toBe('');
    await expect(getSetting('other')).resolves.toBe('');
    await deleteSetting('never-stored');
  });
});

import { describe, expect, it, vi } from 'vitest';
import type { UpdateDetails } from '@infra/index';
import { checkAppUpdateOnStartup, isSkipped } from './pending-update';

const found = (version: string): UpdateDetails => ({ version, changeLog: [], ready: false });

describe('start-up update check', () => {
  it.each([
    ['no skipped version', null, '1.2.0', true],
    ['the skipped version itself', '1.2.0', '1.2.0', false],
    ['an older release than the skipped one', '1.2.0', '1.1.9', false],
    ['a newer release than the skipped one', '1.2.0', '1.2.1', true],
  ])('with %s', async (_name, skipVersion, version, offered) => {
    const offer = vi.fn();
    await checkAppUpdateOnStartup({
      checkEnabled: () => true,
      checkUpdate: async () => ({ version: '1.0.0', update: found(version) }),
      skipVersion: () => skipVersion,
      offer,
    });
    expect(offer).toHaveBeenCalledTimes(offered ? 1 : 0);
  });

  it('does not ask when switched off, and only logs a failure', async () => {
    const checkUpdate = vi.fn(async () => ({ version: '1.0.0' }));
    const offer = vi.fn();
    await checkAppUpdateOnStartup({ checkEnabled: () => false, checkUpdate, skipVersion: () => null, offer });
    expect(checkUpdate).not.toHaveBeenCalled();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await checkAppUpdateOnStartup({
      checkEnabled: () => true,
      checkUpdate: () => Promise.reject(new Error('offline')),
      skipVersion: () => null,
      offer,
    });
    expect(offer).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith('[PostBootstrap] Check app update failed:', expect.any(Error));
  });

  it('compares texts that are not versions exactly', () => {
    expect(isSkipped('nightly', 'nightly')).toBe(true);
    expect(isSkipped('nightly-2', 'nightly')).toBe(false);
  });
});

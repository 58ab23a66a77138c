import { describe, expect, it } from 'vitest';
import { PlatformHostOverride, automationHostOverride } from './platform-host-override';

describe('platform host override', () => {
  it('moves only the listed origins, keeping path and query', () => {
    const override = new PlatformHostOverride();
    override.set({ 'https://music.163.com': 'http://127.0.0.1:4000/wy/' });
    expect(override.rewrite('https://music.163.com/api/search/get/web?x=1')).toBe(
      'http://127.0.0.1:4000/wy/api/search/get/web?x=1',
    );
    expect(override.rewrite('http://music.163.com/api')).toBe('http://music.163.com/api');
    expect(override.rewrite('https://music.163.com.evil.test/api')).toBe(
      'https://music.163.com.evil.test/api',
    );
    expect(override.rewrite('not an address')).toBe('not an address');
  });

  it('does not exist outside automation', () => {
    expect(automationHostOverride(false)).toBeNull();
    expect(automationHostOverride(true)).toBeInstanceOf(PlatformHostOverride);
  });
});

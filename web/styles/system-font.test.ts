import { describe, expect, it } from 'vitest';
import { applySystemFontStack } from './system-font';

const stackOf = (userAgent: string) => {
  const root = document.createElement('html');
  applySystemFontStack(root, userAgent);
  return root.style.getPropertyValue('--system-font-stack');
};

describe('applySystemFontStack', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'system-ui, sans-serif'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)', ''],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36', ''],
  ])('%s gets %j', (userAgent, stack) => {
    expect(stackOf(userAgent)).toBe(stack);
  });
});

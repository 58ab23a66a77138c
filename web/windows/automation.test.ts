import { afterEach, describe, expect, it, vi } from 'vitest';
import { exposeForAutomation } from './automation';

afterEach(() => {
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>)['test-handle'];
});

describe('test handles', () => {
  it.each([
    [true, 'present'],
    [false, undefined],
  ])('with navigator.webdriver %s the handle is %s', (webdriver, shown) => {
    vi.spyOn(navigator, 'webdriver', 'get').mockReturnValue(webdriver);
    exposeForAutomation({ 'test-handle': 'present' });
    expect((window as unknown as Record<string, unknown>)['test-handle']).toBe(shown);
  });
});

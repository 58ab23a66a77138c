import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SourceGroup } from './source-groups';

const updatePlugin = vi.fn();
const showToast = vi.fn();
vi.mock('@web/renderer/clients', () => ({
  pluginClient: { updatePlugin: (hash: string) => updatePlugin(hash) },
  rendererLogger: { warn: () => undefined, error: () => undefined },
}));
vi.mock('@web/renderer/overlays', () => ({
  showToast: (...args: unknown[]) => showToast(...args),
}));

const { updateGroup } = await import('./source-actions');

const t = (key: string, values?: Record<string, unknown>) =>
  values?.status === undefined ? key : `${key} ${String(values.status)}`;
const group = {
  key: 'abc',
  name: '甲音源',
  srcUrl: 'https://a.example.org/a.js',
  delegates: [{ hash: 'abc:甲-kw' }],
} as unknown as SourceGroup;

beforeEach(() => {
  updatePlugin.mockReset();
  showToast.mockReset();
});

describe('updating a script from its address', () => {
  it.each([
    ['an update', { success: true }, 'plugin.updated甲音源', false],
    ['the same text', { success: false, message: 'No update available' }, 'plugin.update_latest', false],
    [
      'an older version',
      { success: false, message: 'Current 2.0.0 >= new 1.9.0' },
      'plugin.update_latest',
      false,
    ],
    [
      'a refusal the manager words in Chinese',
      { success: false, message: '脚本地址返回的内容超过 4 MB，不是可用的音源脚本' },
      'plugin.update_failed: 脚本地址返回的内容超过 4 MB，不是可用的音源脚本',
      true,
    ],
    [
      'a text that is no script',
      { success: false, message: 'Failed to parse new plugin version' },
      'plugin.update_failed: plugin.update_not_script',
      true,
    ],
    [
      'a server error',
      { success: false, message: 'HTTP 503' },
      'plugin.update_failed: plugin.update_http_status 503',
      true,
    ],
    [
      'a plain-http address elsewhere',
      { success: false, message: 'Plugin address must use https' },
      'plugin.update_failed: plugin.update_untrusted_address',
      true,
    ],
  ])('on %s says so', async (_case, answer, toast, rejects) => {
    updatePlugin.mockResolvedValue(answer);
    const run = updateGroup(group, t);
    if (rejects) await expect(run).rejects.toThrow();
    else await run;
    expect(updatePlugin).toHaveBeenCalledWith('abc:甲-kw');
    expect(showToast.mock.calls[0]?.[0]).toBe(toast);
  });
});

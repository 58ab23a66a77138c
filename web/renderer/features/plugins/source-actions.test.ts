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

const { installRefusalText, updateGroup } = await import('./source-actions');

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

describe('a refused install', () => {
  // The keys stand for their Chinese texts; no refusal reaches the user in the manager's English.
  it.each([
    [
      'an address serving no script, or a script announcing no source',
      'Failed to parse plugin',
      'plugin.install_not_script',
    ],
    ['an answer that is no text', 'invalid-response', 'plugin.install_not_script'],
    ['a file that is gone', 'Unable to read plugin file', 'plugin.install_unreadable'],
    ['an empty file', 'Empty plugin code', 'plugin.install_empty'],
    ['a server error', 'HTTP 404', 'plugin.install_http_status 404'],
    ['a plain http address elsewhere', 'Plugin address must use https', 'plugin.install_untrusted_address'],
    ['a redirect chain', 'Too many redirects', 'plugin.install_too_many_redirects'],
    ['no message at all', undefined, 'plugin.invalid_plugin'],
    ['a refusal already in Chinese', '插件文件超过 10 MB，无法安装', '插件文件超过 10 MB，无法安装'],
  ])('%s', (_case, message, shown) => {
    expect(installRefusalText(message, t)).toBe(shown);
  });

  it('has a Chinese text for every refusal it words', async () => {
    const texts = (await import('@web/i18n/zh-CN/plugin-manager.json')).default as {
      plugin: Record<string, string>;
    };
    for (const key of ['install_not_script', 'install_unreadable', 'install_empty', 'install_http_status'])
      expect(texts.plugin[key]).toMatch(/[\u4e00-\u9fff]/);
  });
});

import { describe, expect, it, vi } from 'vitest';
import { createConfigFailureTeller } from './config-failure-notice';

vi.mock('@infra/storage', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  userDataPath: (name: string) => `/data/UlvoPlayer/${name}`,
}));

describe('the notice of a settings change the host did not write', () => {
  it('names the reason and the settings file, and a newer failure takes the place of an open one', () => {
    const shown: Array<[string, string]> = [];
    const dismissed: string[] = [];
    const tell = createConfigFailureTeller({
      show: (title, description) => String(shown.push([title, description])),
      dismiss: (id) => void dismissed.push(id),
      t: (key, values) => `${key}${values ? JSON.stringify(values) : ''}`,
    });
    tell('磁盘已满：No space left on device');
    tell('磁盘为只读：Read-only file system');
    expect(shown).toEqual([
      [
        'app.config_save_failed',
        'app.config_save_failed_why{"reason":"磁盘已满：No space left on device","path":"/data/UlvoPlayer/app-config.json"}',
      ],
      [
        'app.config_save_failed',
        'app.config_save_failed_why{"reason":"磁盘为只读：Read-only file system","path":"/data/UlvoPlayer/app-config.json"}',
      ],
    ]);
    expect(dismissed).toEqual(['1']);
  });
});

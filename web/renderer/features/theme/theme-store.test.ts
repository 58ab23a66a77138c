import { describe, expect, it, vi } from 'vitest';
import type { ThemePack } from '@infra/index';
import { entryStatus, loadStoreIndex, remoteEntries, storeTags, type ThemeStoreItem } from './theme-store';

const BASE = 'https://mirror.test/prod/';

function remote(name: string, fields: Partial<ThemeStoreItem['item']> = {}): ThemeStoreItem {
  return remoteEntries(
    { themes: [{ hash: 'h-' + name, themeUrl: 'x.zip', name, ...fields }] },
    BASE,
    new Set(),
  )[0];
}

const pack = (name: string, fields: Partial<ThemePack> = {}): ThemePack => ({
  name,
  path: '/p/' + name,
  hash: 'installed-' + name,
  builtin: false,
  ...fields,
});

describe('theme store entries', () => {
  it('turns index entries into store entries, once per hash and never over a curated key', () => {
    const index = {
      themes: [
        {
          hash: 'a',
          themeUrl: 'packs/a.zip',
          name: 'A',
          preview: 'p/a.png',
          tags: ['深色', 3],
          sha256: 'ff',
        },
        { hash: 'a', themeUrl: 'packs/a2.zip', name: 'A again' },
        { hash: 'b', themeUrl: 'packs/b.zip', name: 'B', preview: '#123456' },
        { hash: 'c', themeUrl: 'packs/c.zip', name: 'C', preview: 'https://img.test/c.png' },
        { hash: 'taken', themeUrl: 'x.zip', name: 'T' },
        { hash: 'd', name: 'no archive' },
      ],
    };
    const entries = remoteEntries(index, BASE, new Set(['remote:taken']));
    expect(entries.map((entry) => [entry.key, entry.srcUrl, entry.previewUrl])).toEqual([
      ['remote:a', BASE + 'packs/a.zip', BASE + 'p/a.png'],
      ['remote:b', BASE + 'packs/b.zip', '#123456'],
      ['remote:c', BASE + 'packs/c.zip', 'https://img.test/c.png'],
    ]);
    expect(entries[0].item).toMatchObject({ tags: ['深色'], sha256: 'ff' });
    expect(remoteEntries({ nothing: true }, BASE, new Set())).toEqual([]);
  });

  it.each([
    ['not installed', remote('A'), [], 'theme.download_and_use', 'theme.download_only', true],
    [
      'same version installed',
      remote('A', { version: '1.0.0' }),
      [pack('A', { version: '1.0.0' })],
      'theme.use_theme',
      'theme.download_only',
      false,
    ],
    [
      'newer version listed',
      remote('A', { version: '1.1.0' }),
      [pack('A', { version: '1.0.0' })],
      'theme.update_theme',
      'theme.update_only',
      true,
    ],
    ['no versions, other hash', remote('A'), [pack('A')], 'theme.update_theme', 'theme.update_only', true],
    [
      'a built-in of the same name',
      remote('A', { version: '2.0.0' }),
      [pack('A', { builtin: true })],
      'theme.use_theme',
      'theme.download_only',
      false,
    ],
  ])('%s', (_what, entry, packs, main, secondary, needsInstall) => {
    const status = entryStatus(entry, packs, null);
    expect([status.mainLabelKey, status.secondaryLabelKey, status.needsInstall]).toEqual([
      main,
      secondary,
      needsInstall,
    ]);
  });

  it('lists every tag once, sorted', () => {
    expect(storeTags([remote('A', { tags: ['深色', '浅色'] }), remote('B', { tags: ['深色'] })])).toEqual([
      '浅色',
      '深色',
    ]);
  });
});

describe('the index from the mirrors', () => {
  it('takes the first mirror that answers and fails only when all fail', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
      const url = String(input);
      if (url.startsWith('https://one.test/')) return new Response('nope', { status: 500 });
      return new Response(JSON.stringify({ themes: [] }), { status: 200 });
    });
    await expect(loadStoreIndex(['https://one.test/', 'https://two.test/'])).resolves.toEqual({
      base: 'https://two.test/',
      index: { themes: [] },
    });
    await expect(loadStoreIndex(['http://plain.test/'])).rejects.toThrow('All mirrors failed');
    expect(fetch).not.toHaveBeenCalledWith(expect.stringContaining('plain.test'), expect.anything());
    fetch.mockRestore();
  });

  it('refuses an index over a megabyte, whether it says so or not, and lists at most 500 entries', async () => {
    const entry = (i: number) => ({ hash: 'h' + i, themeUrl: `p${i}.zip`, name: 'n' + i, sha256: 'a' });
    const big = JSON.stringify({ themes: [{ ...entry(0), description: 'x'.repeat(1024 * 1024) }] });
    // Streamed in pieces with no length given: reading stops once the limit is passed.
    let pulled = 0;
    const endless = () =>
      new ReadableStream<Uint8Array>({
        pull(controller) {
          pulled += 1;
          controller.enqueue(new Uint8Array(64 * 1024).fill(32));
        },
      });
    const fetch = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
      const url = String(input);
      if (url.startsWith('https://declared.test/'))
        return new Response(big, { headers: { 'Content-Length': String(big.length) } });
      return new Response(endless());
    });
    await expect(loadStoreIndex(['https://declared.test/'])).rejects.toThrow('All mirrors failed');
    await expect(loadStoreIndex(['https://endless.test/'])).rejects.toThrow('All mirrors failed');
    expect(pulled).toBeLessThan(40);
    fetch.mockRestore();

    const many = { themes: Array.from({ length: 600 }, (_, i) => entry(i)) };
    const entries = remoteEntries(many, BASE, new Set());
    expect(entries).toHaveLength(500);
    expect(entries[499].item.name).toBe('n499');
  });
});

import { cleanup, render } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ThemePack } from '@infra/index';
import { currentThemeAtom, themeClient, themePackListAtom } from '@web/renderer/clients';
import { appTestI18n } from '@web/renderer/test-i18n';
import { LocalThemes, cardPicture } from './local-themes';
import { RemoteThemes } from './remote-themes';

// No network in unit tests: the store stays with its curated entries.
vi.mock('./theme-store', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./theme-store')>()),
  loadStoreIndex: vi.fn(async () => Promise.reject(new Error('offline'))),
}));

function show(ui: ReactElement) {
  return render(<I18nextProvider i18n={appTestI18n}>{ui}</I18nextProvider>);
}

function pack(fields: Partial<ThemePack> & Pick<ThemePack, 'name' | 'path'>): ThemePack {
  return { hash: 'h-' + fields.name, builtin: false, ...fields };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  getDefaultStore().set(themePackListAtom, []);
  getDefaultStore().set(currentThemeAtom, null);
});

describe('theme cards', () => {
  it.each([
    ['a colour before a thumbnail', { preview: '#123456', thumb: 'data:image/svg+xml,t' }, '#123456'],
    [
      'a thumbnail before a preview picture',
      { preview: 'data:image/png,p', thumb: 'data:image/svg+xml,t' },
      'data:image/svg+xml,t',
    ],
    ['the preview picture alone', { preview: 'data:image/png,p' }, 'data:image/png,p'],
    ['nothing', {}, undefined],
  ])('show %s', (_name, fields, expected) => {
    expect(cardPicture(fields)).toBe(expected);
  });

  it('marks only the copy in use when two installed packs are identical', () => {
    const first = pack({ name: '同名', path: '/packs/aaa', hash: 'same' });
    const second = pack({ name: '同名', path: '/packs/bbb', hash: 'same' });
    getDefaultStore().set(themePackListAtom, [first, second]);
    getDefaultStore().set(currentThemeAtom, second);
    show(<LocalThemes />);
    const cards = [...document.querySelectorAll('[data-theme-name="同名"]')];
    expect(cards.map((card) => card.classList.contains('is-active'))).toEqual([false, true]);
    expect(document.body.textContent?.match(/使用中/g)).toHaveLength(1);
  });

  it('shows the store pack in use as in use only, with nothing to choose again', () => {
    vi.spyOn(themeClient, 'resolveBundledResUrl').mockReturnValue(null);
    const installed = pack({ name: '极夜流光', path: '/packs/night' });
    getDefaultStore().set(themePackListAtom, [installed]);
    getDefaultStore().set(currentThemeAtom, installed);
    show(<RemoteThemes />);
    const card = document.querySelector('.remote-themes [data-theme-name="极夜流光"]')!;
    expect(card.classList.contains('is-active')).toBe(true);
    expect(card.querySelector('.theme-card__badges')?.textContent).toBe('使用中');
    expect(card.querySelector('.theme-card__footer')).toBeNull();
    // Another curated entry still offers itself, marked new.
    const other = document.querySelector('.remote-themes [data-theme-name="柔雾白昼"]')!;
    expect(other.querySelector('.theme-card__badges')?.textContent).toBe('新主题');
    expect(other.querySelector('.theme-card__footer')?.textContent).toBe('安装主题');
    // The hint needs no emoji font.
    expect(document.querySelector('.remote-themes__hint')?.textContent).not.toMatch(
      /\p{Extended_Pictographic}/u,
    );
  });
});

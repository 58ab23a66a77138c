import { act, fireEvent, render } from '@testing-library/react';
import i18next from 'i18next';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { describe, expect, it, vi } from 'vitest';
import type { AppConfigService, ConfigListener } from '@infra/app-config';
import type { AppState, StateChangeListener } from '@infra/app-sync';
import { AppConfigClient } from '@web/renderer/clients';
import player from '@web/i18n/zh-CN/player.json';
import radio from '@web/i18n/zh-CN/radio.json';
import library from '@web/i18n/zh-CN/library.json';
import { MinimodeCard } from './minimode-card';

const texts = i18next.createInstance();
void texts.use(initReactI18next).init({
  lng: 'zh-CN',
  resources: { 'zh-CN': { translation: { ...player, ...radio, ...library } } },
  interpolation: { escapeValue: false },
  initAsync: false,
});

async function renderCard(state: AppState = {}, stored: Record<string, unknown> = {}) {
  const configListeners = new Set<ConfigListener>();
  const writes: Record<string, unknown>[] = [];
  const service = {
    syncConfig: async () => ({ 'lyric.enableDesktopLyric': false, ...stored }),
    setConfig: (patch: Record<string, unknown>) => {
      writes.push(patch);
      configListeners.forEach((listener) => listener(patch, 'renderer'));
    },
    onConfigUpdate: (listener: ConfigListener) => (
      configListeners.add(listener),
      () => configListeners.delete(listener)
    ),
  } as unknown as AppConfigService;
  const config = new AppConfigClient(() => service);
  await config.setup();

  const listeners = new Set<StateChangeListener>();
  const sent: [string, unknown][] = [];
  const client = {
    sendCommand: (command: string, data?: unknown) => void sent.push([command, data]),
    subscribeAppState: vi.fn(),
    getAppState: () => state,
    onStateChange: (listener: StateChangeListener) => (
      listeners.add(listener),
      () => listeners.delete(listener)
    ),
  };
  const publish = (changed: AppState) =>
    act(() => {
      Object.assign(state, changed);
      listeners.forEach((listener) => listener(state, changed));
    });
  const exitMinimode = vi.fn();
  const view = render(
    <I18nextProvider i18n={texts}>
      <MinimodeCard client={client} config={config} exitMinimode={exitMinimode} />
    </I18nextProvider>,
  );
  const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
  const button = (action: string) => $(`[data-action="${action}"]`) as HTMLButtonElement;
  return { sent, writes, publish, exitMinimode, $, button };
}

const song = { platform: 'kw', id: '1', title: '晴天', artist: '周杰伦', album: '叶惠美', artwork: null };

describe('mini-mode card', () => {
  it('shows an idle card before any track', async () => {
    const { $, button } = await renderCard();
    expect($('.l-minimode__title')?.textContent).toBe('未在播放');
    expect($('.l-minimode__subtitle')?.textContent).toBe('');
    expect($('.l-minimode__progress-fill')?.style.width).toBe('0%');
    expect($('.l-minimode__cover img')?.getAttribute('src')).toMatch(/album-cover/);
    expect(button('play-pause').title).toBe('播放');
  });

  it.each([
    ['a song', { ...song }, '周杰伦 · 叶惠美', true],
    ['a song without album', { ...song, album: '' }, '周杰伦', true],
    [
      'a radio station',
      { platform: 'radio-browser', id: 's', title: '电台', artist: '中国', album: '流行' },
      '中国 · 流行 · LIVE',
      false,
    ],
  ])('writes the subtitle of %s', async (_name, item, subtitle, hasTrackControls) => {
    const { $, button } = await renderCard({ musicItem: item });
    expect($('.l-minimode__subtitle')?.textContent).toBe(subtitle);
    expect($('.l-minimode__progress') !== null).toBe(hasTrackControls);
    expect(button('repeat') !== null).toBe(hasTrackControls);
    expect(button('desktop-lyric') !== null).toBe(hasTrackControls);
  });

  it.each([
    [{ currentTime: 30, duration: 120 }, '25%'],
    [{ currentTime: 30, duration: null }, '0%'],
    [{ currentTime: 30, duration: 0 }, '0%'],
  ])('fills the bar for %o', async (progress, width) => {
    const { $ } = await renderCard({ musicItem: song, progress });
    expect($('.l-minimode__progress-fill')?.style.width).toBe(width);
  });

  it('sends the player commands and cycles the repeat mode', async () => {
    const { sent, publish, button } = await renderCard({ musicItem: song, playerState: 1 });
    expect(button('play-pause').title).toBe('暂停');
    for (const action of ['previous', 'play-pause', 'next', 'like', 'repeat'])
      fireEvent.click(button(action));
    publish({ repeatMode: 'loop' });
    fireEvent.click(button('repeat'));
    expect(sent).toEqual([
      ['skip-previous', undefined],
      ['play/pause', undefined],
      ['skip-next', undefined],
      ['like/dislike', undefined],
      ['set-repeat-mode', 'shuffle'],
      ['set-repeat-mode', 'queue-repeat'],
    ]);
  });

  it('marks a favourite and flips the desktop lyric through the configuration', async () => {
    const { writes, publish, button } = await renderCard(
      { musicItem: song },
      { 'lyric.enableDesktopLyric': true },
    );
    expect(button('desktop-lyric').classList.contains('is-active')).toBe(true);
    fireEvent.click(button('desktop-lyric'));
    expect(writes).toEqual([{ 'lyric.enableDesktopLyric': false }]);
    expect(button('desktop-lyric').classList.contains('is-active')).toBe(false);
    expect(button('like').classList.contains('is-favorite')).toBe(false);
    publish({ isFavorite: true });
    expect(button('like').classList.contains('is-favorite')).toBe(true);
  });

  it('leaves mini mode from the artwork and the expand button', async () => {
    const { exitMinimode, button } = await renderCard({ musicItem: song });
    expect(button('expand').title).toBe('展开主窗口');
    fireEvent.click(button('artwork'));
    fireEvent.click(button('expand'));
    expect(exitMinimode).toHaveBeenCalledTimes(2);
  });
});

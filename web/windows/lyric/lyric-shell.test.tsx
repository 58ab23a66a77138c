import { act, fireEvent, render } from '@testing-library/react';
import i18next from 'i18next';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppConfigService, ConfigListener } from '@infra/app-config';
import type { AppState, StateChangeListener } from '@infra/app-sync';
import { AppConfigClient } from '@web/renderer/clients';
import player from '@web/i18n/zh-CN/player.json';
import { LyricShell } from './lyric-shell';

const texts = i18next.createInstance();
void texts.use(initReactI18next).init({
  lng: 'zh-CN',
  resources: { 'zh-CN': { translation: player } },
  interpolation: { escapeValue: false },
  initAsync: false,
});

// A configuration whose writes come back as updates, as the host's broadcast does.
async function makeConfig(stored: Record<string, unknown>) {
  const listeners = new Set<ConfigListener>();
  const writes: Record<string, unknown>[] = [];
  const service = {
    syncConfig: async () => ({ 'lyric.fontSize': 48, 'lyric.alwaysOnTop': true, ...stored }),
    setConfig: (patch: Record<string, unknown>) => {
      writes.push(patch);
      listeners.forEach((listener) => listener(patch, 'renderer'));
    },
    onConfigUpdate: (listener: ConfigListener) => (listeners.add(listener), () => listeners.delete(listener)),
  } as unknown as AppConfigService;
  const config = new AppConfigClient(() => service);
  await config.setup();
  return { config, writes, update: (patch: Record<string, unknown>) => act(() => service.setConfig(patch)) };
}

function makeClient(state: AppState = {}) {
  const listeners = new Set<StateChangeListener>();
  const sent: string[] = [];
  const client = {
    sendCommand: (command: string) => void sent.push(command),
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
  return { client, sent, publish };
}

async function renderShell(stored: Record<string, unknown> = {}, state: AppState = {}, wayland = false) {
  const configParts = await makeConfig(stored);
  const clientParts = makeClient(state);
  const ignoreMouseEvent = vi.fn();
  const view = render(
    <I18nextProvider i18n={texts}>
      <LyricShell
        client={clientParts.client}
        config={configParts.config}
        ignoreMouseEvent={ignoreMouseEvent}
        wayland={wayland}
      />
    </I18nextProvider>,
  );
  const shell = view.container.querySelector('.l-lyric-shell') as HTMLElement;
  const button = (action: string) =>
    view.container.querySelector(`[data-action="${action}"]`) as HTMLButtonElement;
  const line = () => view.container.querySelector('.lyric-text__inner') as HTMLElement;
  return { ...configParts, ...clientParts, ignoreMouseEvent, view, shell, button, line };
}

afterEach(() => vi.useRealTimers());

describe('lyric window', () => {
  it('subscribes its five keys and shows nothing until the first state arrives', async () => {
    const { client, line, publish } = await renderShell();
    expect(client.subscribeAppState).toHaveBeenCalledWith([
      'musicItem',
      'playerState',
      'currentLrc',
      'fullLyric',
      'progress',
    ]);
    expect(line().textContent).toBe('');
    publish({ musicItem: null, currentLrc: null });
    expect(line().textContent).toBe('暂无歌词');
    publish({ musicItem: { title: '晴天', artist: '周杰伦' } });
    expect(line().textContent).toBe('晴天 - 周杰伦');
    publish({ currentLrc: { time: 1, lrc: '故事的小黄花', index: 0 } });
    expect(line().textContent).toBe('故事的小黄花');
  });

  it('draws the line in the chosen look, 54 px when the stored size is null', async () => {
    const { line } = await renderShell({
      'lyric.fontSize': null,
      'lyric.fontColor': '#00ff00',
      'lyric.strokeColor': '#112233',
      'lyric.fontData': { family: 'Noto Serif CJK SC', fullName: 'x' },
    });
    expect(line().style.fontSize).toBe('54px');
    expect(line().style.color).toBe('#00ff00');
    expect(line().style.getPropertyValue('--lyric-stroke-color')).toBe('#112233');
    expect(line().style.fontFamily).toContain('Noto Serif CJK SC');
  });

  it('sends its three playback commands and writes its settings from the toolbar', async () => {
    const { button, sent, writes } = await renderShell({ 'lyric.fontSize': 13 }, { playerState: 1 });
    expect(button('play-pause').getAttribute('aria-label')).toBe('暂停');
    for (const action of ['previous', 'play-pause', 'next']) fireEvent.click(button(action));
    expect(sent).toEqual(['skip-previous', 'play/pause', 'skip-next']);
    fireEvent.click(button('font-smaller'));
    fireEvent.click(button('pin'));
    fireEvent.click(button('close'));
    expect(writes).toEqual([
      { 'lyric.fontSize': 12 },
      { 'lyric.alwaysOnTop': false },
      { 'lyric.enableDesktopLyric': false },
    ]);
    expect(button('font-smaller').disabled).toBe(true);
    expect(button('pin').classList.contains('is-active')).toBe(false);
  });

  it('disables the larger-font button at 80', async () => {
    const { button } = await renderShell({ 'lyric.fontSize': 80 });
    expect(button('font-larger').disabled).toBe(true);
    expect(button('font-smaller').disabled).toBe(false);
  });

  it('locks: no toolbar, pass-through on, and back when unlocked elsewhere', async () => {
    const { button, shell, ignoreMouseEvent, writes, update, view } = await renderShell();
    expect(ignoreMouseEvent.mock.calls).toEqual([[false]]);
    fireEvent.click(button('lock'));
    expect(writes).toEqual([{ 'lyric.lockLyric': true }]);
    expect(view.container.querySelector('.lyric-toolbar')).toBeNull();
    expect(shell.className).toContain('is-locked');
    update({ 'lyric.lockLyric': false });
    expect(ignoreMouseEvent.mock.calls).toEqual([[false], [true], [false]]);
    expect(shell.className).toContain('is-unlocked');
  });

  it('never locks on Wayland, where pin and lock are disabled', async () => {
    const { button, ignoreMouseEvent, view } = await renderShell({ 'lyric.lockLyric': true }, {}, true);
    expect(ignoreMouseEvent.mock.calls).toEqual([[false]]);
    expect(view.container.querySelector('.lyric-toolbar')).not.toBeNull();
    expect(button('pin').disabled).toBe(true);
    expect(button('lock').disabled).toBe(true);
  });

  it('shows the toolbar on hover at once when unlocked, after 600 ms when locked', async () => {
    const { shell, view, update } = await renderShell();
    const toolbar = () => view.container.querySelector('.lyric-toolbar');
    fireEvent.mouseOver(shell);
    expect(shell.className).toContain('is-hovered');
    expect(toolbar()?.className).toContain('is-visible');
    fireEvent.mouseLeave(shell);
    expect(shell.className).not.toContain('is-hovered');

    vi.useFakeTimers();
    update({ 'lyric.lockLyric': true });
    fireEvent.mouseOver(shell);
    act(() => void vi.advanceTimersByTime(599));
    expect(shell.className).not.toContain('is-hovered');
    act(() => void vi.advanceTimersByTime(1));
    expect(shell.className).toContain('is-hovered');
    // A change of the lock clears the hover look.
    update({ 'lyric.lockLyric': false });
    expect(shell.className).not.toContain('is-hovered');
  });

  it('scrolls a line wider than the window with the sung part', async () => {
    const widths = vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(2000);
    const client = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
    try {
      const lyric = [
        { time: 10, lrc: 'long', index: 0 },
        { time: 14, lrc: 'next', index: 1 },
      ];
      const { view, line, publish } = await renderShell(
        {},
        { musicItem: { title: 't' }, currentLrc: lyric[0], fullLyric: lyric },
      );
      expect(view.container.querySelector('.lyric-text')?.className).toContain('is-scrollable');
      publish({ progress: { currentTime: 10.5, duration: 200 } });
      expect(line().style.left).toBe('0px');
      publish({ progress: { currentTime: 13.5, duration: 200 } });
      expect(line().style.left).toBe('-1200px');
      expect(line().style.transition).toBe('left 900ms linear');
    } finally {
      widths.mockRestore();
      client.mockRestore();
    }
  });
});

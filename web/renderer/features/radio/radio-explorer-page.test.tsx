import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { radioPlayerAtom, type RadioMusicItem } from '@web/radio';
import { appConfigClient, radioFavourites } from '@web/renderer/clients';
import { appTestI18n } from '@web/renderer/test-i18n';
import { RadioExplorerPage } from './radio-explorer-page';

const station = (id: string, title: string): RadioMusicItem => ({
  platform: 'radio-browser',
  id,
  title,
  artist: '',
  album: '',
  radioBrowser: {
    country: 'Deutschland',
    countryCode: 'DE',
    language: 'german',
    tags: ['rock'],
    codec: 'MP3',
    bitrate: 128,
    clickCount: 5,
    clickTrend: 0,
    votes: 0,
  },
});

const DIRECTORY = [station('a', 'Alpha'), station('b', 'Bravo'), station('c', 'Charlie')];

const player = vi.hoisted(() => ({
  play: vi.fn(),
  stop: vi.fn(),
  togglePlayPause: vi.fn(),
  setVolume: vi.fn(),
}));

vi.mock('../../radio-engine', async () => {
  const { RadioHistory } = await import('@web/radio');
  const history = new RadioHistory(() => {}, {
    get: async () => undefined,
    set: async () => {},
    setMany: async () => {},
  } as never);
  return { radioPlayer: () => player, radioHistory: () => history };
});

vi.mock('@web/radio', async (original) => {
  const actual = await original<typeof import('@web/radio')>();
  const page = (data: RadioMusicItem[]) => ({ data, nextOffset: null });
  return {
    ...actual,
    loadDomesticChunk: async () => ({
      loadDomesticDirectory: async () => {
        throw new Error('the service is down');
      },
    }),
    loadInternationalDirectory: async () => ({
      getExploreStations: async () => page(DIRECTORY),
      searchStations: async (filters: { query?: string }) =>
        page(DIRECTORY.filter((s) => !filters.query || s.title.toLowerCase().includes(filters.query))),
    }),
  };
});

// The scene as it is where WebGL cannot be had (jsdom): it reports a lost context once mounted.
vi.mock('./scene', async (original) => {
  const actual = await original<typeof import('./scene')>();
  const { useEffect } = await import('react');
  function LostScene({ onContextLost }: { onContextLost: () => void }) {
    useEffect(() => onContextLost(), [onContextLost]);
    return <div className="radio-scene" />;
  }
  return { ...actual, RadioScene: LostScene };
});

const i18n = appTestI18n;

const store = getDefaultStore();

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

let config: Record<string, unknown> = {};

function showPage() {
  render(
    <I18nextProvider i18n={i18n}>
      <MemoryRouter initialEntries={['/radio']}>
        <Routes>
          <Route path="/radio" element={<RadioExplorerPage />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

const where = () => screen.getByTestId('where').textContent;
const panelTitle = () => document.querySelector('.p-radio-explorer__station-title')?.textContent;
const key = (key: string, target: Element = document.body) => fireEvent.keyDown(target, { key });

beforeEach(() => {
  config = {
    'radio.mode': 'international',
    'radio.internationalCountryCode': '',
  };
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((name: string) => config[name]) as never);
  vi.spyOn(radioFavourites, 'load').mockResolvedValue([]);
  player.play.mockImplementation(async (s: RadioMusicItem) => {
    store.set(radioPlayerAtom, { state: 'playing', reason: null, station: s, volume: 1 });
    return true;
  });
  player.stop.mockImplementation(() =>
    store.set(radioPlayerAtom, { state: 'idle', reason: null, station: null, volume: 1 }),
  );
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
  store.set(radioPlayerAtom, { state: 'idle', reason: null, station: null, volume: 1 });
});

describe('the radio page', () => {
  it('stays usable without the globe: the lost scene is said, the lists tune', async () => {
    showPage();
    await screen.findByText('3D 场景暂时不可用，请稍后重试');
    await waitFor(() => expect(panelTitle()).toBe('Alpha'));
    expect(screen.getByText('德国 · 德语')).toBeTruthy();

    fireEvent.click(document.querySelector('.p-radio-explorer__previous')!);
    expect(player.play).toHaveBeenLastCalledWith(DIRECTORY[2]);
    await waitFor(() => expect(panelTitle()).toBe('Charlie'));
    fireEvent.click(document.querySelector('.p-radio-explorer__next')!);
    expect(player.play).toHaveBeenLastCalledWith(DIRECTORY[0]);
  });

  it('Enter in the search plays the first result and closes the panel', async () => {
    showPage();
    await waitFor(() => expect(panelTitle()).toBe('Alpha'));
    key('/');
    const input = await screen.findByLabelText('搜索电台');
    fireEvent.change(input, { target: { value: 'bra' } });
    await screen.findByText('Bravo', { selector: '.p-radio-explorer__result-title' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(player.play).toHaveBeenCalledWith(DIRECTORY[1]);
    await waitFor(() => expect(document.querySelector('.p-radio-explorer__panel')).toBeNull());
    expect(panelTitle()).toBe('Bravo');
  });

  it('Escape closes the panel first, then the drawer, then leaves and stops the radio', async () => {
    showPage();
    await waitFor(() => expect(panelTitle()).toBe('Alpha'));
    fireEvent.click(document.querySelector('.p-radio-explorer__play')!);
    expect(player.play).toHaveBeenCalledWith(DIRECTORY[0]);

    fireEvent.click(document.querySelector('.p-radio-explorer__favourites-button')!);
    expect(screen.getByText('暂无收藏的电台')).toBeTruthy();
    const chip = document.querySelector<HTMLButtonElement>('[data-chip="摇滚"]')!;
    fireEvent.click(chip);
    // One layer open at a time: the chip's panel replaced the drawer.
    expect(screen.queryByText('暂无收藏的电台')).toBeNull();
    const input = await screen.findByLabelText('搜索电台');
    expect(screen.getByText('摇滚 · 全球')).toBeTruthy();

    key('Escape', input);
    expect(document.querySelector('.p-radio-explorer__panel')).toBeNull();
    expect(document.activeElement).toBe(chip);
    expect(where()).toBe('/radio');

    fireEvent.click(document.querySelector('.p-radio-explorer__history-button')!);
    key('Escape');
    expect(screen.queryByText('暂无收听记录')).toBeNull();
    expect(where()).toBe('/radio');
    expect(player.stop).not.toHaveBeenCalled();

    key('Escape');
    expect(where()).toBe('/recommend-sheets');
    expect(player.stop).toHaveBeenCalled();
  });

  it('the lock keeps the station; f and Space act on the selected station', async () => {
    const toggle = vi.spyOn(radioFavourites, 'toggleRadioFavorite').mockResolvedValue();
    showPage();
    await waitFor(() => expect(panelTitle()).toBe('Alpha'));
    key('l');
    expect(screen.getByText('已锁定')).toBeTruthy();
    key('f');
    expect(toggle).toHaveBeenCalledWith(DIRECTORY[0]);
    key(' ');
    expect(player.play).toHaveBeenCalledWith(DIRECTORY[0]);
    await act(async () => {});
    key(' ');
    expect(player.togglePlayPause).toHaveBeenCalledTimes(1);
  });

  it('domestic: the catalogue stands in when the service fails, and the network chip lists its channels', async () => {
    config = { 'radio.mode': 'domestic', 'radio.domesticRegion': '' };
    showPage();
    await waitFor(() => expect(panelTitle()).toBeTruthy());
    expect(document.querySelector('[data-overlay]')?.getAttribute('data-overlay')).toBe('webgl-lost');
    expect(document.querySelector('.p-radio-explorer')?.getAttribute('data-mode')).toBe('domestic');
    expect(document.querySelector('.p-radio-explorer__view')).toBeNull();
    fireEvent.click(document.querySelector('[data-chip="network"]')!);
    expect(await screen.findByText('网络台', { selector: '.p-radio-explorer__panel-title' })).toBeTruthy();
    expect(
      await screen.findByText('两广之声音乐台', { selector: '.p-radio-explorer__result-title' }),
    ).toBeTruthy();
  });
});

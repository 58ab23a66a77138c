import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PlayerState } from '@web/player';
import { renderUi } from '@web/renderer/test-i18n';
import { PlayerBarView, type PlayerBarControls, type PlayerBarModel } from './PlayerBar';

const track = { platform: 'kw', id: '1', title: '晴天', artist: '周杰伦', artwork: null };

function model(overrides: Partial<PlayerBarModel> = {}): PlayerBarModel {
  return {
    item: track,
    state: PlayerState.Playing,
    repeatMode: 'queue-repeat',
    progress: { currentTime: 30, duration: 200 },
    volume: 0.35,
    speed: 1,
    quality: 'standard',
    fallback: null,
    desktopLyric: false,
    ...overrides,
  };
}

function fakeControls(quality = true): PlayerBarControls {
  return {
    seekTo: vi.fn(),
    setVolume: vi.fn(),
    setSpeed: vi.fn(),
    setQuality: vi.fn(async () => quality),
    skipToPrev: vi.fn(),
    togglePlayPause: vi.fn(),
    skipToNext: vi.fn(),
    toggleRepeatMode: vi.fn(),
    clearPlayback: vi.fn(),
    setDesktopLyric: vi.fn(),
    saveDefaultQuality: vi.fn(),
    qualityUnavailable: vi.fn(),
  };
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    left: 0,
    width: 100,
    top: 0,
    bottom: 100,
    height: 100,
  } as DOMRect);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const seekBar = () => screen.getAllByRole('progressbar')[0];

describe('player bar', () => {
  it('follows the pointer while seeking, seeks on release and returns to the progress 200 ms later', () => {
    vi.useFakeTimers();
    const controls = fakeControls();
    renderUi(<PlayerBarView model={model()} controls={controls} />);
    expect(seekBar().getAttribute('aria-valuenow')).toBe('15');
    fireEvent.pointerDown(seekBar(), { button: 0, clientX: 40, pointerId: 1 });
    fireEvent.pointerMove(seekBar(), { clientX: 60, pointerId: 1 });
    expect(seekBar().getAttribute('aria-valuenow')).toBe('60');
    expect(controls.seekTo).not.toHaveBeenCalled();
    fireEvent.pointerUp(seekBar(), { clientX: 75, pointerId: 1 });
    expect(controls.seekTo).toHaveBeenCalledWith(150);
    expect(seekBar().getAttribute('aria-valuenow')).toBe('75');
    act(() => vi.advanceTimersByTime(200));
    expect(seekBar().getAttribute('aria-valuenow')).toBe('15');
  });

  it('does not seek while the duration is unknown', () => {
    const controls = fakeControls();
    renderUi(
      <PlayerBarView model={model({ progress: { currentTime: 3, duration: NaN } })} controls={controls} />,
    );
    fireEvent.pointerDown(seekBar(), { button: 0, clientX: 40, pointerId: 1 });
    fireEvent.pointerUp(seekBar(), { clientX: 40, pointerId: 1 });
    expect(controls.seekTo).not.toHaveBeenCalled();
    expect(screen.getByText('0:03 / --:--')).toBeTruthy();
  });

  it('clears playback when a radio station becomes current and shows it live', () => {
    const controls = fakeControls();
    const station = { platform: 'radio-browser', id: 's1', title: '电台一号' };
    renderUi(<PlayerBarView model={model({ item: station })} controls={controls} />);
    expect(controls.clearPlayback).toHaveBeenCalledTimes(1);
    expect(screen.getByText('radio.live')).toBeTruthy();
  });

  it('mutes and restores the volume from before muting', () => {
    const controls = fakeControls();
    const { rerender } = renderUi(<PlayerBarView model={model({ volume: 0.35 })} controls={controls} />);
    fireEvent.click(screen.getByLabelText('playback.mute'));
    expect(controls.setVolume).toHaveBeenLastCalledWith(0);
    rerender(<PlayerBarView model={model({ volume: 0 })} controls={controls} />);
    fireEvent.click(screen.getByLabelText('playback.unmute'));
    expect(controls.setVolume).toHaveBeenLastCalledWith(0.35);
  });

  it('turns the speed with the wheel up to 3 and no further', () => {
    const controls = fakeControls();
    renderUi(<PlayerBarView model={model({ speed: 2.9 })} controls={controls} />);
    const anchor = screen.getByLabelText('playback.speed_title').parentElement!;
    fireEvent.wheel(anchor, { deltaY: -100 });
    expect(controls.setSpeed).toHaveBeenLastCalledWith(3);
  });

  it.each([
    [true, 'saves the chosen quality'],
    [false, 'warns and keeps the default'],
  ])('with a switch that answers %s %s', async (answer) => {
    vi.useFakeTimers();
    const controls = fakeControls(answer);
    renderUi(<PlayerBarView model={model()} controls={controls} />);
    fireEvent.pointerEnter(screen.getByTitle('quality.switch').parentElement!);
    act(() => vi.advanceTimersByTime(120));
    const options = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(options).toEqual(['quality.super', 'quality.high', 'quality.standard', 'quality.low']);
    await act(async () => fireEvent.click(screen.getByText('quality.super')));
    expect(controls.setQuality).toHaveBeenCalledWith('super');
    expect(controls.saveDefaultQuality).toHaveBeenCalledTimes(answer ? 1 : 0);
    expect(controls.qualityUnavailable).toHaveBeenCalledTimes(answer ? 0 : 1);
  });

  it('shows "not playing" without a track and still drives the transport', () => {
    const controls = fakeControls();
    renderUi(<PlayerBarView model={model({ item: null, state: PlayerState.None })} controls={controls} />);
    expect(screen.getByText('playback.not_playing')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('playback.play'));
    fireEvent.click(screen.getByLabelText('playback.desktop_lyric'));
    expect(controls.togglePlayPause).toHaveBeenCalled();
    expect(controls.setDesktopLyric).toHaveBeenCalledWith(true);
  });
});

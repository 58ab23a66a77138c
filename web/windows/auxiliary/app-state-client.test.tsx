import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AppState, StateChangeListener } from '@infra/app-sync';
import { useAppState, type AppStateClient } from './app-state-client';

function fakeClient(state: AppState) {
  const listeners = new Set<StateChangeListener>();
  const client: AppStateClient = {
    sendCommand: () => {},
    subscribeAppState: () => {},
    getAppState: () => state,
    onStateChange: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
  };
  const publish = (changed: AppState) => {
    Object.assign(state, changed);
    act(() => listeners.forEach((listener) => listener(state, changed)));
  };
  return { client, publish, listeners };
}

describe('useAppState', () => {
  it('starts undefined, follows change sets holding its key and ignores the others', () => {
    const { client, publish, listeners } = fakeClient({});
    const { result, unmount } = renderHook(() => useAppState<number>('playerState', client));
    expect(result.current).toBeUndefined();
    publish({ playerState: 1 });
    expect(result.current).toBe(1);
    publish({ progress: { currentTime: 3 } });
    expect(result.current).toBe(1);
    publish({ playerState: 2 });
    expect(result.current).toBe(2);
    unmount();
    expect(listeners.size).toBe(0);
  });

  it('starts from a value that already arrived', () => {
    const { client } = fakeClient({ isFavorite: true });
    const { result } = renderHook(() => useAppState('isFavorite', client));
    expect(result.current).toBe(true);
  });
});

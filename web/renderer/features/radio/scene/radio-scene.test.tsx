import { render, waitFor } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { RadioScene as LazyRadioScene, type RadioSceneHandle } from '.';
import { RadioScene } from './radio-scene';

const callbacks = () => ({
  onHover: vi.fn(),
  onSelect: vi.fn(),
  onInteractionStart: vi.fn(),
  onInteractionEnd: vi.fn(),
  onContextLost: vi.fn(),
  onContextRestored: vi.fn(),
});

describe('RadioScene without WebGL', () => {
  it('reports a lost context once and leaves an empty container', () => {
    const handlers = callbacks();
    const { container } = render(
      <RadioScene
        nodes={[]}
        layout="globe"
        selectedKey={null}
        playingKey={null}
        isLivePlaying={false}
        {...handlers}
      />,
    );
    expect(handlers.onContextLost).toHaveBeenCalledTimes(1);
    const scene = container.querySelector('.radio-scene');
    expect(scene).not.toBeNull();
    expect(scene?.querySelector('canvas')).toBeNull();
  });

  it('hands its handle through the lazily loaded view', async () => {
    const ref = createRef<RadioSceneHandle>();
    const handlers = callbacks();
    render(
      <LazyRadioScene
        ref={ref}
        nodes={[]}
        layout="genres"
        selectedKey={null}
        playingKey={null}
        isLivePlaying={false}
        {...handlers}
      />,
    );
    // The handle is set when the view commits; the lost context is reported by the effect that runs
    // after it, so wait for both.
    await waitFor(() => {
      expect(ref.current).not.toBeNull();
      expect(handlers.onContextLost).toHaveBeenCalled();
    });
    expect(ref.current?.getCenterKey()).toBeNull();
    expect(handlers.onContextLost).toHaveBeenCalledTimes(1);
  });
});

import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RadioScene } from './radio-scene';

describe('RadioScene without WebGL', () => {
  it('reports a lost context once and leaves an empty container', () => {
    const onContextLost = vi.fn();
    const { container } = render(
      <RadioScene
        nodes={[]}
        layout="globe"
        selectedKey={null}
        playingKey={null}
        isLivePlaying={false}
        onHover={vi.fn()}
        onSelect={vi.fn()}
        onInteractionStart={vi.fn()}
        onInteractionEnd={vi.fn()}
        onContextLost={onContextLost}
        onContextRestored={vi.fn()}
      />,
    );
    expect(onContextLost).toHaveBeenCalledTimes(1);
    const scene = container.querySelector('.radio-scene');
    expect(scene).not.toBeNull();
    expect(scene?.querySelector('canvas')).toBeNull();
  });
});

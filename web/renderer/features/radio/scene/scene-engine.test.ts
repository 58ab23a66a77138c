// The scene's own rules (flights, layout switches, clicks, disposal) with a stand-in for the
// WebGL renderer, which the test environment lacks; everything else is real three.js.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RadioSceneEngine, type SceneCallbacks } from './scene-engine';
import { buildSceneNodes } from './scene-nodes';
import { namedStation } from '@web/radio/directories/test-support';

const renderers: { disposed: boolean }[] = [];

vi.mock('three', async (original) => {
  const three = await original<typeof import('three')>();
  class StandInRenderer {
    domElement = document.createElement('canvas');
    disposed = false;
    constructor() {
      renderers.push(this);
    }
    setClearColor() {}
    setPixelRatio() {}
    setSize() {}
    render() {}
    dispose() {
      this.disposed = true;
    }
    getContext() {
      return { getExtension: () => null, getParameter: () => 'stand-in', RENDERER: 0x1f01 };
    }
  }
  return { ...three, WebGLRenderer: StandInRenderer };
});

const RECT = { left: 0, top: 0, width: 800, height: 600, right: 800, bottom: 600, x: 0, y: 0 };

const station = (id: string, tags: string[], geo: { geoLat: number; geoLong: number }) =>
  namedStation(id, { tags, ...geo });

const nodes = buildSceneNodes(
  [
    station('berlin', ['jazz'], { geoLat: 52.5, geoLong: 13.4 }),
    station('lima', ['rock'], { geoLat: -12, geoLong: -77 }),
    station('tokyo', ['news'], { geoLat: 35.7, geoLong: 139.7 }),
  ],
  true,
);
const [berlin, lima] = nodes.map((node) => node.key);

function reducedMotion(on: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: on && query.includes('reduce') }));
}

describe('RadioSceneEngine', () => {
  let engine: RadioSceneEngine;
  let callbacks: { [K in keyof SceneCallbacks]-?: ReturnType<typeof vi.fn<NonNullable<SceneCallbacks[K]>>> };

  beforeEach(() => {
    callbacks = {
      onHover: vi.fn<SceneCallbacks['onHover']>(),
      onSelect: vi.fn<SceneCallbacks['onSelect']>(),
      onInteractionStart: vi.fn<SceneCallbacks['onInteractionStart']>(),
      onInteractionEnd: vi.fn<SceneCallbacks['onInteractionEnd']>(),
      onContextLost: vi.fn<SceneCallbacks['onContextLost']>(),
      onContextRestored: vi.fn<SceneCallbacks['onContextRestored']>(),
      onFirstFrame: vi.fn<() => void>(),
    };
    reducedMotion(false);
    const container = document.createElement('div');
    document.body.appendChild(container);
    engine = new RadioSceneEngine(container, callbacks);
    engine.canvas.getBoundingClientRect = () => RECT as DOMRect;
    Object.defineProperties(engine.canvas, {
      clientWidth: { value: RECT.width },
      clientHeight: { value: RECT.height },
    });
    // The orbit controls capture the pointer, which the test DOM cannot do for a made-up pointer.
    engine.canvas.setPointerCapture = () => undefined;
    engine.canvas.releasePointerCapture = () => undefined;
    engine.setNodes(nodes);
  });
  afterEach(() => {
    engine.dispose();
    vi.unstubAllGlobals();
  });

  it('flies to a node over several frames, or jumps with reduced motion', () => {
    engine.focusNode(lima);
    expect(engine.getCenterKey()).not.toBe(lima);
    reducedMotion(true);
    engine.focusNode(berlin);
    expect(engine.getCenterKey()).toBe(berlin);
    engine.focusNode(lima, false);
    expect(engine.getCenterKey()).toBe(lima);
  });

  it('moves the nodes into the nebula at once with reduced motion', () => {
    reducedMotion(true);
    engine.setLayout('genres');
    engine.focusNode(lima);
    expect(engine.getCenterKey()).toBe(lima);
    // Back on the globe the node sits at its place on the sphere again.
    engine.setLayout('globe');
    engine.focusNode(berlin);
    expect(engine.getCenterKey()).toBe(berlin);
  });

  it('keeps the globe positions until a layout switch has run its frames', () => {
    engine.setLayout('genres');
    reducedMotion(true);
    engine.focusNode(lima);
    expect(engine.getCenterKey()).not.toBe(lima);
  });

  it('selects on a click that slipped 4 px and announces a drag once', () => {
    reducedMotion(true);
    engine.focusNode(berlin);
    const at = engine.pointOf(berlin)!;
    expect(at.x).toBeCloseTo(400, 0);
    expect(at.y).toBeCloseTo(300, 0);
    const pointer = (type: string, x: number) =>
      engine.canvas.dispatchEvent(
        new PointerEvent(type, { clientX: x, clientY: at.y, pointerId: 1, button: 0, bubbles: true }),
      );
    pointer('pointerdown', at.x);
    pointer('pointermove', at.x + 4);
    pointer('pointerup', at.x + 4);
    expect(callbacks.onSelect.mock.calls).toEqual([[berlin]]);
    pointer('pointerdown', at.x);
    for (let dx = 10; dx <= 60; dx += 10) pointer('pointermove', at.x + dx);
    pointer('pointerup', at.x + 60);
    expect(callbacks.onInteractionStart).toHaveBeenCalledTimes(1);
    expect(callbacks.onSelect).toHaveBeenCalledTimes(1);
  });

  it('releases the renderer and its canvas on dispose', () => {
    const canvas = engine.canvas;
    expect(canvas.isConnected).toBe(true);
    engine.dispose();
    expect(canvas.isConnected).toBe(false);
    expect(renderers.at(-1)?.disposed).toBe(true);
  });
});

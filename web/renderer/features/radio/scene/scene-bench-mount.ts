// Mounts the scene alone over the window, with made-up stations, for the whole-app tests and the
// frame-time benchmark; it never runs outside automation.
import type { RadioMusicItem } from '@web/radio';
import { exposeSceneProbe, underAutomation } from './scene-automation';
import { RadioSceneEngine } from './scene-engine';
import { buildSceneNodes, type SceneNode } from './scene-nodes';

const COUNTRIES = ['DE', 'US', 'FR', 'JP', 'BR', 'GB', 'CN', 'AU', 'ZA', 'IN', ''];
const TAGS = ['news', 'rock', 'pop', 'jazz', 'classical', 'dance', 'folk', 'world', ''];

function benchStation(index: number): RadioMusicItem {
  const withCoordinates = index % 3 === 0;
  return {
    platform: 'radio-browser',
    id: `bench-${index}`,
    title: `Bench ${index}`,
    artist: '',
    album: '',
    radioBrowser: {
      country: '',
      countryCode: COUNTRIES[index % COUNTRIES.length],
      language: '',
      tags: [TAGS[index % TAGS.length]],
      codec: 'MP3',
      bitrate: 128,
      clickCount: (index * 7919) % 100_000,
      clickTrend: 0,
      votes: 0,
      ...(withCoordinates ? { geoLat: ((index * 37) % 160) - 80, geoLong: ((index * 53) % 360) - 180 } : {}),
    },
  };
}

export interface MountedScene {
  keys: string[];
  selected: string[];
  events: string[];
  /** Frame intervals in ms recorded since the last call of `record`. */
  record(): void;
  intervals(): number[];
  unmount(): void;
}

const HANDLE_KEY = '@radio/scene-bench';

export function mountBenchScene({ stations }: { stations: number }): Promise<string[]> {
  if (!underAutomation()) return Promise.reject(new Error('automation only'));
  (window as unknown as Record<string, MountedScene | undefined>)[HANDLE_KEY]?.unmount();
  const container = document.createElement('div');
  container.style.cssText = 'position:fixed;inset:0;z-index:2147483000;';
  document.body.appendChild(container);
  const nodes: SceneNode[] = buildSceneNodes(
    Array.from({ length: stations }, (_, index) => benchStation(index)),
    true,
  );
  const selected: string[] = [];
  const events: string[] = [];
  let intervals: number[] = [];
  let recording = false;
  let last = 0;
  const tick = (now: number) => {
    if (!recording) return;
    if (last > 0) intervals.push(now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  return new Promise((resolve, reject) => {
    let engine: RadioSceneEngine;
    try {
      engine = new RadioSceneEngine(container, {
        onHover: () => undefined,
        onSelect: (key) => selected.push(key),
        onInteractionStart: () => events.push('start'),
        onInteractionEnd: (key) => events.push(`end:${key ?? ''}`),
        onContextLost: () => events.push('lost'),
        onContextRestored: () => events.push('restored'),
        onFirstFrame: () => {
          container.dataset.sceneReady = '1';
          resolve([engine.rendererName()]);
        },
      });
    } catch (error) {
      container.remove();
      reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    engine.setNodes(nodes);
    const withdraw = exposeSceneProbe({
      pointOf: (key) => engine.pointOf(key),
      centerKey: () => engine.getCenterKey(),
      renderer: () => engine.rendererName(),
    });
    const mounted: MountedScene = {
      keys: nodes.map((node) => node.key),
      selected,
      events,
      record: () => {
        intervals = [];
        last = 0;
        if (!recording) {
          recording = true;
          requestAnimationFrame(tick);
        }
      },
      intervals: () => {
        recording = false;
        return intervals;
      },
      unmount: () => {
        recording = false;
        withdraw();
        engine.dispose();
        container.remove();
        delete (window as unknown as Record<string, unknown>)[HANDLE_KEY];
      },
    };
    (window as unknown as Record<string, MountedScene>)[HANDLE_KEY] = mounted;
  });
}

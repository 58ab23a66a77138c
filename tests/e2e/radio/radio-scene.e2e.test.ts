// The radio globe in the real web view. The scene is mounted alone (with made-up stations)
// through the automation-only mount hook, so its picking is checked where the page is not needed:
// where WebGL runs, a click on a drawn node selects exactly that node and a drag announces one
// gesture; where it does not, creating the scene fails cleanly, which the page turns into its
// fall-back message.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

const ARTIFACTS = process.env.ULVO_E2E_ARTIFACTS ?? resolve(__dirname, '../../../build/e2e-artifacts');

type Point = { x: number; y: number };
type Mounted = { renderer: string } | { error: string };

let app: RunningApp;
let webgl: string | null;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  webgl = await app.execute<string | null>(
    'main',
    `const canvas = document.createElement('canvas');
     const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
     if (!gl) return null;
     const info = gl.getExtension('WEBGL_debug_renderer_info');
     return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));`,
  );
  console.log(`WebGL in the main window: ${webgl ?? 'unavailable'}`);
});
afterAll(() => app?.stop());

const mount = (stations: number) =>
  app.executeAsync<Mounted>(
    'main',
    `const [stations, done] = arguments;
     window['@radio/scene-mount'].mount({ stations }).then(
       ([renderer]) => done({ renderer }),
       (error) => done({ error: String(error && error.message || error) }),
     );`,
    stations,
  );

const press = (at: Point, moveBy: number) => [
  { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(at.x), y: Math.round(at.y) },
  { type: 'pointerDown', button: 0 },
  {
    type: 'pointerMove',
    duration: 100,
    origin: 'viewport',
    x: Math.round(at.x + moveBy),
    y: Math.round(at.y),
  },
  { type: 'pointerUp', button: 0 },
];

describe('radio scene', () => {
  it('loads none of its code at start-up', async () => {
    // three.js marks the window with its revision when its code runs (checked again after mounting).
    const loaded = await app.execute(
      'main',
      `return [typeof window.__THREE__, typeof window['@radio/scene'],
               [...document.querySelectorAll('link[href*="scene"]')].map((link) => link.href)];`,
    );
    expect(loaded).toEqual(['undefined', 'undefined', []]);
  });

  it('picks the node under a click, or fails cleanly without WebGL', async () => {
    const mounted = await mount(60);
    expect(await app.execute('main', `return typeof window.__THREE__;`)).toBe('string');
    if (webgl === null) {
      expect(mounted).toMatchObject({ error: expect.any(String) });
      expect(await app.execute('main', `return document.querySelectorAll('canvas').length;`)).toBe(0);
      return;
    }
    expect(mounted).toEqual({ renderer: webgl });
    const ready = await app.waitForPage('main', `return !!document.querySelector('[data-scene-ready="1"]');`);
    expect(ready).toBe(true);
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, 'radio-scene-globe.png'), await app.screenshot('main'));

    // A node drawn well apart from every other one, so the click can only mean that node.
    const target = await app.execute<{ key: string; at: Point } | null>(
      'main',
      `const probe = window['@radio/scene'];
       const shown = window['@radio/scene-bench'].keys
         .map((key) => ({ key, at: probe.pointOf(key) }))
         .filter((node) => node.at !== null);
       return shown.find((node) => shown.every((other) => other === node ||
         Math.hypot(other.at.x - node.at.x, other.at.y - node.at.y) > 40)) || null;`,
    );
    expect(target).not.toBeNull();
    // A 4 px slip while pressing is still a click.
    await app.pointerActions('main', press(target!.at, 4));
    const selected = await app.waitForPage<string[]>(
      'main',
      `const list = window['@radio/scene-bench'].selected; return list.length > 0 && list;`,
    );
    expect(selected).toEqual([target!.key]);

    // A real drag turns the globe: one start, then one end, and no selection.
    await app.pointerActions('main', press({ x: 300, y: 300 }, 160));
    const events = await app.waitForPage<string[]>(
      'main',
      `const events = window['@radio/scene-bench'].events; return events.length >= 2 && events;`,
    );
    expect(events[0]).toBe('start');
    expect(events[1]).toMatch(/^end:/);
    expect(await app.execute('main', `return window['@radio/scene-bench'].selected.length;`)).toBe(1);

    await app.execute('main', `window['@radio/scene-bench'].unmount();`);
    expect(await app.execute('main', `return document.querySelectorAll('canvas').length;`)).toBe(0);
    expect(await app.execute('main', `return typeof window['@radio/scene'];`)).toBe('undefined');
  });
});

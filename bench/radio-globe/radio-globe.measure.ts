// Frame times of the radio globe while the user turns it: 5,000 stations on the globe, mounted
// alone in the main window through the automation-only mount hook, and a real pointer drag
// (WebDriver actions) back and forth for a few seconds. Prints the 50th and 95th percentile of
// the intervals between animation frames and names the GL renderer (goal: p95 under 20 ms).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { it } from 'vitest';
import { startApp } from '../../tests/e2e/harness';

const STATIONS = Number(process.env.STATIONS ?? 5000);
const SWEEPS = Number(process.env.SWEEPS ?? 8);

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// WebKit answers every page with a made-up GL renderer name ("Apple GPU"), so the GL driver the
// web processes actually loaded is read from their memory maps.
function hostGlDrivers(appPid: number): string {
  const children = execFileSync('pgrep', ['-P', String(appPid)], { encoding: 'utf8' })
    .trim()
    .split('\n');
  const drivers = new Set<string>();
  for (const pid of children) {
    try {
      for (const match of readFileSync(`/proc/${pid}/maps`, 'utf8').matchAll(/\/([\w.-]+_dri\.so)/g))
        drivers.add(match[1]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return drivers.size > 0 ? [...drivers].join(', ') : 'none';
}

// The same window's cost of showing any WebGL canvas of that size: one that is only cleared.
const FLOOR_SCRIPT = `
  const [frames, done] = arguments;
  const canvas = document.createElement('canvas');
  canvas.width = innerWidth;
  canvas.height = innerHeight;
  canvas.style.cssText = 'position:fixed;inset:0;z-index:2147483000;';
  document.body.appendChild(canvas);
  const gl = canvas.getContext('webgl2', { alpha: true });
  const intervals = [];
  let last = 0;
  const tick = (now) => {
    gl.clearColor(0, 0, 0, (intervals.length % 2) * 0.01);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (last) intervals.push(now - last);
    last = now;
    if (intervals.length < frames) requestAnimationFrame(tick);
    else { canvas.remove(); done(intervals); }
  };
  requestAnimationFrame(tick);`;

it('frame time while turning the globe', async () => {
  const app = await startApp();
  try {
    await app.waitReady('main');
    const mounted = await app.executeAsync<{ renderer?: string; error?: string }>(
      'main',
      `const [stations, done] = arguments;
       window['@radio/scene-mount'].mount({ stations }).then(
         ([renderer]) => done({ renderer }),
         (error) => done({ error: String((error && error.message) || error) }),
       );`,
      STATIONS,
    );
    if (!mounted.renderer) {
      console.log(`radio globe: no WebGL in the web view (${mounted.error}); nothing to measure`);
      return;
    }
    const size = await app.execute<string>(
      'main',
      `const canvas = document.querySelector('.radio-scene__canvas');
       return canvas.clientWidth + 'x' + canvas.clientHeight + ' CSS px, ' + canvas.width + 'x' + canvas.height + ' drawn';`,
    );
    const at = (x: number, y: number, duration: number) => ({
      type: 'pointerMove',
      duration,
      origin: 'viewport',
      x,
      y,
    });
    const sweeps = Array.from({ length: SWEEPS }, (_, i) =>
      at(i % 2 === 0 ? 900 : 300, 420 + (i % 3) * 40, 500),
    );
    // Settle the first frames (shader compilation) before recording.
    await app.pointerActions('main', [
      at(300, 400, 0),
      { type: 'pointerDown', button: 0 },
      at(500, 400, 500),
    ]);
    await app.execute('main', `window['@radio/scene-bench'].record();`);
    await app.pointerActions('main', [...sweeps, { type: 'pointerUp', button: 0 }]);
    const intervals = await app.execute<number[]>('main', `return window['@radio/scene-bench'].intervals();`);
    await app.execute('main', `window['@radio/scene-bench'].unmount();`);
    const floor = await app.executeAsync<number[]>('main', FLOOR_SCRIPT, 120);
    const drivers = hostGlDrivers(app.pid());
    console.log(
      [
        `radio globe, ${STATIONS} stations, turning by pointer drag for ${SWEEPS * 0.5} s (${size}):`,
        `  renderer: ${mounted.renderer} as the page sees it; GL driver in the web processes: ${drivers}` +
          (drivers.includes('swrast') ? ' (Mesa software rendering, llvmpipe)' : ''),
        `  frames: ${intervals.length}`,
        `  frame interval p50 ${percentile(intervals, 50).toFixed(1)} ms, p95 ${percentile(intervals, 95).toFixed(1)} ms, max ${Math.max(...intervals).toFixed(1)} ms (goal: p95 under 20 ms)`,
        `  floor, a bare full-window WebGL canvas cleared every frame: p50 ${percentile(floor, 50).toFixed(1)} ms, p95 ${percentile(floor, 95).toFixed(1)} ms`,
      ].join('\n'),
    );
  } finally {
    await app.stop();
  }
});

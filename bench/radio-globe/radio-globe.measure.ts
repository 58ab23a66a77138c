// Frame times of the radio globe while the user turns it: 5,000 stations on the globe, mounted
// alone in the main window through the automation-only mount hook, and a real pointer drag
// (WebDriver actions) back and forth for a few seconds. Prints the 50th and 95th percentile of
// the intervals between animation frames and names the GL renderer (goal: p95 under 20 ms).
import { it } from 'vitest';
import { startApp } from '../../tests/e2e/harness';

const STATIONS = Number(process.env.STATIONS ?? 5000);
const SWEEPS = Number(process.env.SWEEPS ?? 8);

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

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
    console.log(
      [
        `radio globe, ${STATIONS} stations, turning by pointer drag for ${SWEEPS * 0.5} s (${size}):`,
        `  renderer: ${mounted.renderer}`,
        `  frames: ${intervals.length}`,
        `  frame interval p50 ${percentile(intervals, 50).toFixed(1)} ms, p95 ${percentile(intervals, 95).toFixed(1)} ms, max ${Math.max(...intervals).toFixed(1)} ms (goal: p95 under 20 ms)`,
      ].join('\n'),
    );
  } finally {
    await app.stop();
  }
});

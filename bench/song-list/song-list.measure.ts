// A 100,000-song list in the real main window: how long its page takes to show the first rows (the
// first time, and again after other pages), and the frame times while it is scrolled. Printed
// against the goals (300 ms to open, 20 ms p95 frame) and against a 100-song list, an idle window
// and the same rows standing still, all measured in the same run.
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp } from '../../tests/e2e/harness';

const SONGS = 100_000;
const BASELINE_SONGS = 100;
const FRAMES = 240;
const RUNS = Number(process.env.RUNS ?? 3);

interface Figures {
  openMs: number;
  frameP95: number;
  frameMax: number;
  scrolledPx: number;
}

const CREATE_SCRIPT = `
const done = arguments[arguments.length - 1];
const count = arguments[0];
const sheets = window['@infra/music-sheet'];
const songs = Array.from({ length: count }, (_, i) => ({
  platform: 'qq', id: 'song-' + i, title: '歌曲 ' + i, artist: '歌手 ' + (i % 977), album: '专辑 ' + (i % 4099),
  duration: 180 + (i % 120),
}));
sheets.createSheet({ title: 'bench ' + count })
  .then((sheet) => sheets.addMusic(sheet.id, songs).then(() => done({ id: sheet.id })))
  .catch((error) => done({ error: String(error) }));
`;

// Runs in the page: leaves for another route, opens the sheet's page and waits for the frame that
// shows its first rows, then scrolls the content one step per frame and records every frame time.
// With no sheet id it scrolls nothing and records an idle window's frames.
const MEASURE_SCRIPT = `
const done = arguments[arguments.length - 1];
const [sheetId, count, frames] = [arguments[0], arguments[1], arguments[2]];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
(async () => {
  location.hash = '#/toplist';
  await settle(300);
  let openMs = 0;
  if (sheetId) {
    const start = performance.now();
    location.hash = '#/local-sheet/' + encodeURIComponent(sheetId);
    const shown = () => {
      const meta = document.querySelector('.sheet-header__meta');
      return meta && meta.textContent.includes(String(count)) && document.querySelector('.song-table__row');
    };
    while (!shown()) {
      await nextFrame();
      if (performance.now() - start > 20000) throw new Error('the sheet page never showed its rows');
    }
    await nextFrame();
    openMs = performance.now() - start;
  }
  await settle(300);
  const scroller = document.querySelector('.l-app-shell__content') || document.scrollingElement;
  const times = [];
  let last = await nextFrame();
  for (let i = 0; i < frames; i += 1) {
    if (sheetId) scroller.scrollTop += 240;
    const now = await nextFrame();
    times.push(now - last);
    last = now;
  }
  times.sort((a, b) => a - b);
  done({ openMs, frameP95: times[Math.floor(times.length * 0.95)], frameMax: times[times.length - 1],
    scrolledPx: scroller.scrollTop });
})().catch((error) => done({ error: String(error) }));
`;

// Runs in the page: copies the rendered table of the open sheet (the small one), with as many rows
// as the big list scrolls past, each written once with its own texts, into the content area of a
// page without a list, and scrolls it as the list is scrolled: what WebKit needs to draw these
// rows while they scroll, without any of the list's own work (the rows coming into view are
// already there, and nothing renders or lays out anew).
const STATIC_SCRIPT = `
const done = arguments[arguments.length - 1];
const [rowCount, frames] = [arguments[0], arguments[1]];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
(async () => {
  const source = document.querySelector('.song-table');
  if (!source || !source.querySelector('.song-table__row')) throw new Error('no rendered list to copy');
  const copy = source.cloneNode(true);
  location.hash = '#/toplist';
  await settle(300);
  const body = copy.querySelector('tbody');
  const template = body.querySelector('.song-table__row');
  body.replaceChildren();
  for (let i = 0; i < rowCount; i += 1) {
    const row = template.cloneNode(true);
    const texts = { index: i + 1, title: '歌曲 ' + i, artist: '歌手 ' + (i % 977), album: '专辑 ' + (i % 4099) };
    for (const [column, text] of Object.entries(texts)) {
      const cell = row.querySelector('.song-table__td--' + column);
      if (cell) cell.textContent = String(text);
    }
    body.appendChild(row);
  }
  const scroller = document.querySelector('.l-app-shell__content');
  const page = [...scroller.children];
  for (const child of page) child.style.display = 'none';
  scroller.appendChild(copy);
  scroller.scrollTop = 0;
  await settle(300);
  const times = [];
  let last = await nextFrame();
  for (let i = 0; i < frames; i += 1) {
    scroller.scrollTop += 240;
    const now = await nextFrame();
    times.push(now - last);
    last = now;
  }
  const scrolledPx = scroller.scrollTop;
  copy.remove();
  for (const child of page) child.style.display = '';
  times.sort((a, b) => a - b);
  done({ openMs: 0, frameP95: times[Math.floor(times.length * 0.95)], frameMax: times[times.length - 1], scrolledPx });
})().catch((error) => done({ error: String(error) }));
`;

const xdg = makeXdgDirs();
let app: RunningApp;
beforeAll(async () => {
  app = await startApp({ xdg });
  await app.waitReady('main');
});
afterAll(async () => {
  await app?.stop();
  removeFolder(xdg.root);
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value: number) => value.toFixed(1).padStart(8);

async function createSheet(count: number): Promise<string> {
  const made = await app.executeAsync<{ id: string } | { error: string }>('main', CREATE_SCRIPT, count);
  if ('error' in made) throw new Error(made.error);
  return made.id;
}

async function measure(sheetId: string | null, count: number): Promise<Figures> {
  const figures = await app.executeAsync<Figures | { error: string }>(
    'main',
    MEASURE_SCRIPT,
    sheetId,
    count,
    FRAMES,
  );
  if ('error' in figures) throw new Error(figures.error);
  return figures;
}

// The small list's page must be open: its rows are the ones copied.
async function measureStill(): Promise<Figures> {
  const rows = Math.ceil((FRAMES * 240) / 48) + 40;
  const figures = await app.executeAsync<Figures | { error: string }>('main', STATIC_SCRIPT, rows, FRAMES);
  if ('error' in figures) throw new Error(figures.error);
  return figures;
}

it(`a list of ${SONGS} songs`, async () => {
  const big = await createSheet(SONGS);
  const small = await createSheet(BASELINE_SONGS);
  // The first opening is measured apart from the saving of what was just added.
  await app.executeAsync(
    'main',
    'const done = arguments[0]; window["@infra/music-sheet"].flush().then(done, done);',
  );
  const runs: { big: Figures; small: Figures; still: Figures; idle: Figures }[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    runs.push({
      big: await measure(big, SONGS),
      small: await measure(small, BASELINE_SONGS),
      still: await measureStill(),
      idle: await measure(null, 0),
    });
  }
  const pick = (list: 'big' | 'small' | 'still' | 'idle', field: keyof Figures, from = runs) =>
    median(from.map((run) => run[list][field]));
  if (pick('big', 'scrolledPx') < FRAMES * 240 * 0.9 || pick('still', 'scrolledPx') < FRAMES * 240 * 0.9)
    throw new Error('the list did not scroll as far as asked');
  const [first, ...again] = runs;
  const openRow = (label: string, from: typeof runs) => {
    const open = pick('big', 'openMs', from);
    const base = pick('small', 'openMs', from);
    return (
      `${label.padEnd(14)} ${fixed(open)}  ${(open / 300).toFixed(2).padStart(6)}  ${(open / base).toFixed(2).padStart(10)}` +
      `  (goal 300 ms; baseline: a ${BASELINE_SONGS}-song list, ${base.toFixed(1)} ms)`
    );
  };
  const p95 = pick('big', 'frameP95');
  const idle = pick('idle', 'frameP95');
  const still = pick('still', 'frameP95');
  console.log(
    [
      `song list, ${SONGS} songs, median of ${RUNS} runs (opening again: of the runs after the first), ${FRAMES} scrolled frames of 240 px`,
      `figure               ms  x goal  x baseline`,
      openRow('open first', [first]),
      ...(again.length > 0 ? [openRow('open again', again)] : []),
      `scroll p95     ${fixed(p95)}  ${(p95 / 20).toFixed(2).padStart(6)}  ${(p95 / idle).toFixed(2).padStart(10)}` +
        `  (goal 20 ms; baseline: an idle window's p95 frame, ${idle.toFixed(1)} ms)`,
      `scroll max     ${fixed(pick('big', 'frameMax'))}`,
      `still rows p95 ${fixed(still)}  ${(still / 20).toFixed(2).padStart(6)}  ${(still / idle).toFixed(2).padStart(10)}` +
        `  (the same rows drawn once and scrolled; the list's p95 is ${(p95 / still).toFixed(2)} x this)`,
    ].join('\n'),
  );
});

// The longest pause of the main window's page thread while the recommendation page shows a daily
// list of 100,000 songs (an answer of about 31.7 MB from a stand-in of the service on this
// machine): first when the user opens the 每日推荐 tab, then when the list is loaded again (重试)
// in place of the one shown. A ticker (a 4 ms interval timer) records the longest gap between its
// turns; an idle window, measured in the same run, is the floor. Goal: no pause over 100 ms.
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, startApp, waitFor } from '../../tests/e2e/harness';
import { dailyName, startDailyStandIn } from '../../tests/e2e/account/daily-stand-in';
import { recommendPage } from '../../tests/e2e/account/recommend-page';
import type { StandIn } from '../../tests/e2e/account/stand-in';

const SONGS = 100_000;
const RUNS = Number(process.env.RUNS ?? 3);
const GOAL_MS = 100;

// Runs in the page: the ticker, from where it stands until `timer` is cleared; `meter.longest` is the
// longest gap between its turns so far.
const TICKER = `
const meter = { last: performance.now(), longest: 0 };
const timer = setInterval(() => {
  const now = performance.now();
  meter.longest = Math.max(meter.longest, now - meter.last);
  meter.last = now;
}, 4);`;

// Runs in the page: starts the ticker, clicks the control, and ends when the list shows its count
// and the first song of the awaited answer.
const MEASURE = `
const [selector, text, firstTitle, count, done] = arguments;
${TICKER}
const find = () => [...document.querySelectorAll(selector)].find((node) => node.textContent.includes(text));
const shown = () => {
  const page = document.querySelector('.p-netease-recommend');
  const first = page && page.querySelector('.song-table__row .song-table__td--title');
  return first && first.textContent === firstTitle && page.textContent.includes('共 ' + count + ' 首');
};
const start = performance.now();
setTimeout(() => {
  find().click();
  const poll = () => {
    if (!shown()) return void setTimeout(poll, 2);
    clearInterval(timer);
    const pauseMs = Math.max(meter.longest, performance.now() - meter.last);
    done({ ms: performance.now() - start, pauseMs, rows: document.querySelectorAll('.p-netease-recommend .song-table__row').length });
  };
  poll();
}, 200);`;

const IDLE = `
const done = arguments[0];
${TICKER}
setTimeout(() => { clearInterval(timer); done(Math.max(meter.longest, performance.now() - meter.last)); }, 2000);`;

interface Outcome {
  ms: number;
  pauseMs: number;
  rows: number;
}

let app: RunningApp;
let service: StandIn;
let answers = 0;

beforeAll(async () => {
  service = await startDailyStandIn(SONGS);
  app = await startApp({ env: service.env });
  await app.waitReady('main');
  const page = recommendPage(app);
  await page.open();
  await page.logIn();
  await waitFor('the radar list', async () => (await page.text()).includes('雷达一'), { timeoutMs: 60_000 });
});

afterAll(async () => {
  await app?.stop();
  await service?.close();
});

async function show(selector: string, text: string): Promise<Outcome> {
  answers += 1;
  // The page is asked once per run: the stand-in names the songs of each answer apart.
  return app.executeAsync<Outcome>('main', MEASURE, selector, text, `${dailyName(answers)}1`, SONGS);
}

it(`the daily list of ${SONGS.toLocaleString('en')} songs`, async () => {
  const idles: number[] = [];
  for (let run = 0; run < RUNS; run += 1) idles.push(await app.executeAsync<number>('main', IDLE));
  const opened = await show('.p-netease-recommend__tabs [role="tab"]', '每日推荐');
  const reloads: Outcome[] = [];
  for (let run = 0; run < RUNS; run += 1) reloads.push(await show('.p-netease-recommend button', '重试'));
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const idle = median(idles);
  const line = (name: string, pause: number, ms: number) =>
    `${name.padEnd(34)} ${pause.toFixed(1).padStart(9)} ${(pause / idle).toFixed(1).padStart(8)} ` +
    `${(pause / GOAL_MS).toFixed(2).padStart(8)} ${ms.toFixed(0).padStart(9)}`;
  console.log(
    [
      `longest page-thread pause showing ${SONGS} daily songs; an idle window (2 s, median of ${RUNS}): ${idle.toFixed(1)} ms`,
      'case                                pause ms   x idle   x goal   time ms',
      line('opening the daily tab (每日推荐)', opened.pauseMs, opened.ms),
      line(
        `loading it again (median of ${RUNS})`,
        median(reloads.map((r) => r.pauseMs)),
        median(reloads.map((r) => r.ms)),
      ),
      `rendered rows: ${opened.rows} (the list is windowed when far fewer than ${SONGS})`,
    ].join('\n'),
  );
});

// Time from choosing a station to its first sound (the radio player's confirmed progress: the
// winning line's element playing) beside a direct play of the same fixture stream through the
// music player's audio controller. Medians of RUNS runs each, printed side by side with their
// ratio (goal: at most 1.5).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { directPlayMs } from '../direct-play';
import { makeTone, startApp } from '../../tests/e2e/harness';

const RUNS = Number(process.env.RUNS ?? 10);
const UUID = '11111111-1111-4111-8111-111111111111';
const MIRRORS = [
  'https://de1.api.radio-browser.info',
  'https://nl1.api.radio-browser.info',
  'https://all.api.radio-browser.info',
];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

it('station start against a direct play of the same stream', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'ulvo-radio-bench-'));
  const bytes = readFileSync(makeTone(folder, 'live', 60));
  const station = {
    stationuuid: UUID,
    name: 'Bench Station',
    url_resolved: 'https://mp3.bench-radio.test/live.mp3',
    url: 'https://mp3.bench-radio.test/live.mp3',
    lastcheckok: 1,
    codec: 'MP3',
    bitrate: 128,
  };
  const server = createServer((request: IncomingMessage, response: ServerResponse) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    if (path.startsWith('/dir/json/stations')) {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      return void response.end(JSON.stringify([station]));
    }
    if (path === '/dir/json/servers') {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      return void response.end('[]');
    }
    // A live stream: the audio arrives and the connection stays open.
    response.writeHead(200, { 'Content-Type': 'audio/mpeg' });
    response.write(bytes);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  const app = await startApp();
  try {
    await app.waitReady('main');
    await app.execute(
      'main',
      `const [mirrors, base] = arguments;
       const targets = { 'https://mp3.bench-radio.test': base + '/mp3' };
       for (const mirror of mirrors) targets[mirror] = base + '/dir';
       window['@infra/test-platform-hosts'].set(targets);
       location.hash = '#/radio';`,
      MIRRORS,
      base,
    );
    // A station is chosen from the directory's list under the "all" chip, as a user does; the
    // list closes once one is chosen, so each run opens it again. Between runs the station is
    // paused: choosing a paused station tunes it in anew, where choosing a playing one does nothing.
    const page = '.p-radio-explorer';
    const chip = `${page}__chip[data-chip="all"]`;
    const choice = `${page}__panel ${page}__result[data-station-id="${UUID}"] ${page}__result-button`;
    const tuneIn = async () => {
      await app.waitForPage('main', `return !!document.querySelector('${chip}');`);
      if (!(await app.execute<boolean>('main', `return !!document.querySelector(arguments[0]);`, choice)))
        await app.click('main', chip);
      await app.waitForPage('main', `return !!document.querySelector('${choice}');`);
      return app.executeAsync<number>(
        'main',
        `const [choice, page, done] = arguments;
         // A station still playing from the run before would read as started at once.
         const before = document.querySelector(page + '__station');
         if (before && before.dataset.state === 'playing') return done(-1);
         const startedAt = performance.now();
         const check = () => {
           const panel = document.querySelector(page + '__station');
           const state = panel && panel.dataset.state;
           if (state === 'playing') {
             const elapsed = performance.now() - startedAt;
             panel.querySelector(page + '__play').click();
             return done(elapsed);
           }
           if (state === 'error') return done(-1);
           requestAnimationFrame(check);
         };
         document.querySelector(choice).click();
         check();`,
        choice,
        page,
      );
    };
    const direct = () => directPlayMs(app, `${base}/mp3/live.mp3`);
    await tuneIn();
    await direct();
    const results = { station: [] as number[], direct: [] as number[] };
    for (let run = 0; run < RUNS; run++) {
      results.station.push(await tuneIn());
      results.direct.push(await direct());
    }
    if ([...results.station, ...results.direct].some((ms) => ms < 0)) throw new Error('a run did not start');
    const stationMs = median(results.station);
    const directMs = median(results.direct);
    console.log(
      [
        `radio start, medians of ${RUNS} runs (play request to confirmed progress, same fixture stream):`,
        `  station through the radio player: ${stationMs.toFixed(0)} ms`,
        `  direct play (audio controller):   ${directMs.toFixed(0)} ms`,
        `  ratio station / direct: ${(stationMs / Math.max(directMs, 1)).toFixed(2)} (goal: at most 1.5)`,
      ].join('\n'),
    );
  } finally {
    await app.stop();
    server.closeAllConnections();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

// The longest pause of the main window's page thread while the real app handles large inputs from
// source scripts and files: answers to a script's lx.request (4,000,000 bytes each, as bytes and as
// text, one and many at once), LX playlist imports (a gzip file that inflates past the cap, one that
// inflates to 1 GiB, one of 500,000 songs) and a 50 MB script file installed from disk. A ticker
// (a 4 ms interval timer) records the longest gap between its turns; an idle window, measured in the
// same run, is the floor. Each figure is the median of RUNS runs.
import { createHash, randomBytes } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp } from '../../tests/e2e/harness';
import {
  IMPORT_CASES,
  importCase,
  installCase,
  prepareFiles,
  removeFiles,
  type FileCase,
  type FileOutcome,
} from './file-cases';

const RUNS = Number(process.env.RUNS ?? 3);
const ANSWER_BYTES = 4_000_000;

// Runs in the page before a case: starts the ticker; `window.__pauseMeter.stop()` ends it.
const METER = `
const meter = { last: performance.now(), longest: 0, running: true };
const tick = () => {
  const now = performance.now();
  meter.longest = Math.max(meter.longest, now - meter.last);
  meter.last = now;
};
const timer = setInterval(tick, 4);
window.__pauseMeter = {
  stop() {
    clearInterval(timer);
    return Math.max(meter.longest, performance.now() - meter.last);
  },
};`;

const binary = randomBytes(ANSWER_BYTES);
const binaryDigest = createHash('sha256').update(binary).digest('hex');
// A JSON answer of the same size, as sources return long lists.
const text = (() => {
  const items: string[] = [];
  let size = 12;
  for (let i = 0; size < ANSWER_BYTES - 200; i += 1) {
    const item = JSON.stringify({ id: 'song-' + i, name: '歌曲 ' + i, singer: 'singer ' + (i % 97) });
    items.push(item);
    size += Buffer.byteLength(item) + 1;
  }
  return `{"list":[${items.join(',')}]}`;
})();
const textItems = (JSON.parse(text) as { list: unknown[] }).list.length;

// Each call starts `count` requests at once and checks what arrived: the bytes by their SHA-256
// (Web Crypto in the worker), the text by its item count.
const SCRIPT = `/*!
 * @name 暂停测量
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send, request } = globalThis.lx;
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
function one(url, binary) {
  return new Promise((resolve, reject) =>
    request(url, binary ? { responseType: 'binary', timeout: 30000 } : { timeout: 30000 }, (error, response, body) =>
      error ? reject(error) : resolve(body)));
}
on(EVENT_NAMES.request, async ({ info }) => {
  const { base, count, binary } = info.musicInfo;
  const bodies = await Promise.all(Array.from({ length: count }, (_, i) => one(base + '/' + i, binary)));
  const checks = await Promise.all(bodies.map(async (body) =>
    binary ? hex(await crypto.subtle.digest('SHA-256', body)) : String(body.list.length)));
  return 'https://result.example.org/#' + checks.join(',');
});
send(EVENT_NAMES.inited, { sources: { wy: { name: '暂停测量', type: 'music', actions: ['musicUrl'] } } });`;

const CALL = `
const [base, count, binary, done] = arguments;
const host = window.__pauseHost;
${METER}
const start = performance.now();
host.callMethod(host.delegates[0].platform, 'getMediaSource', [{ id: 'x', base, count, binary }, 'standard'], 20000)
  .then((value) => ({ url: value.url }), (error) => ({ error: String(error && (error.failure?.code || error.message) || error) }))
  .then((outcome) => done({ ...outcome, ms: performance.now() - start, pauseMs: window.__pauseMeter.stop() }));`;

// The page's own share: the same answers asked for and fetched by the page, no worker involved.
const FETCH_ONLY = `
const [url, count, done] = arguments;
${METER}
const shell = window.__ULVO_SHELL__;
const start = performance.now();
Promise.all(Array.from({ length: count }, async () => {
  const answer = await shell.invoke('http_request', { url, options: { responseType: 'binary' }, bodyApart: true });
  return answer.bodyTicket ? (await shell.fetchAnswer(answer.bodyTicket)).byteLength : 'inline ' + answer.bytes.length;
})).then((sizes) => ({ url: sizes.join(',') }), (error) => ({ error: String(error) }))
  .then((outcome) => done({ ...outcome, ms: performance.now() - start, pauseMs: window.__pauseMeter.stop() }));`;

const IDLE = `
const done = arguments[arguments.length - 1];
${METER}
setTimeout(() => done({ pauseMs: window.__pauseMeter.stop() }), 2000);`;

interface Outcome {
  url?: string;
  error?: string;
  ms: number;
  pauseMs: number;
  growthMiB?: number;
}

let app: RunningApp;
let server: Server;
let base: string;
const lines: string[] = [];
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value: number, width = 9) => value.toFixed(1).padStart(width);
let idle = 0;

beforeAll(async () => {
  server = createServer((request, response) => {
    const isBinary = request.url?.startsWith('/bin/');
    response.writeHead(200, { 'Content-Type': isBinary ? 'application/octet-stream' : 'application/json' });
    response.end(isBinary ? binary : text);
  });
  base = await listenLocally(server);
  await prepareFiles();
  app = await startApp();
  await app.waitReady('main');
  await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } });
  await app.executeAsync(
    'main',
    `const [code, done] = arguments;
     window.__pauseHost = window['@infra/lx-worker-host'].create();
     window.__pauseHost.initialize(code).then(() => done(null), (e) => done(String(e)));`,
    SCRIPT,
  );
  const idles: number[] = [];
  for (let run = 0; run < RUNS; run += 1)
    idles.push((await app.executeAsync<{ pauseMs: number }>('main', IDLE)).pauseMs);
  idle = median(idles);
  lines.push(
    `longest page-thread pause, median of ${RUNS} runs; an idle window (2 s): ${idle.toFixed(1)} ms`,
  );
  lines.push(
    'case                                              pause ms   x idle   x goal   time ms  outcome',
  );
}, 180_000);

afterAll(async () => {
  console.log(lines.join('\n'));
  await app?.stop();
  await closeServer(server);
  removeFiles();
});

function report(name: string, goal: number, outcomes: Outcome[], ok: (outcome: Outcome) => boolean) {
  const pause = median(outcomes.map((outcome) => outcome.pauseMs));
  const ms = median(outcomes.map((outcome) => outcome.ms));
  const failed = outcomes.find((outcome) => !ok(outcome));
  const growths = outcomes.flatMap((outcome) => (outcome.growthMiB === undefined ? [] : [outcome.growthMiB]));
  const memory = growths.length > 0 ? `, memory +${Math.round(Math.max(...growths))} MiB at most` : '';
  lines.push(
    `${name.padEnd(48)} ${fixed(pause)} ${(pause / idle).toFixed(1).padStart(8)} ${(pause / goal).toFixed(2).padStart(8)}` +
      ` ${fixed(ms)}  ${failed ? 'WRONG: ' + (failed.error ?? failed.url ?? '?').slice(0, 60) : 'right'}${memory}`,
  );
}

describe("a script's lx.request", () => {
  const cases = [
    { name: '1 binary answer of 4,000,000 bytes', count: 1, binary: true },
    { name: '8 binary answers at once', count: 8, binary: true },
    { name: '32 binary answers at once', count: 32, binary: true },
    { name: `32 text answers of ~4 MB (JSON) at once`, count: 32, binary: false },
  ];
  for (const entry of cases) {
    it(entry.name, async () => {
      const outcomes: Outcome[] = [];
      for (let run = 0; run < RUNS; run += 1)
        outcomes.push(
          await app.executeAsync<Outcome>(
            'main',
            CALL,
            `${base}/${entry.binary ? 'bin' : 'text'}`,
            entry.count,
            entry.binary,
          ),
        );
      const expected = Array(entry.count)
        .fill(entry.binary ? binaryDigest : String(textItems))
        .join(',');
      report(
        entry.name,
        50,
        outcomes,
        (outcome) => outcome.url === `https://result.example.org/#${expected}`,
      );
    });
  }
});

it('8 binary answers fetched by the page alone', async () => {
  const outcomes: Outcome[] = [];
  for (let run = 0; run < RUNS; run += 1)
    outcomes.push(await app.executeAsync<Outcome>('main', FETCH_ONLY, `${base}/bin/0`, 8));
  report('8 binary answers fetched by the page alone', 50, outcomes, (outcome) =>
    /^4000000(,4000000){7}$/.test(outcome.url ?? ''),
  );
});

it('8 text answers taken inline by the page alone', async () => {
  const INLINE = `
const [url, count, done] = arguments;
${METER}
const shell = window.__ULVO_SHELL__;
const start = performance.now();
Promise.all(Array.from({ length: count }, async () => {
  const answer = await shell.invoke('http_request', { url, options: { responseType: 'text' } });
  return answer.body.length;
})).then((sizes) => ({ url: sizes.join(',') }), (error) => ({ error: String(error) }))
  .then((outcome) => done({ ...outcome, ms: performance.now() - start, pauseMs: window.__pauseMeter.stop() }));`;
  const outcomes: Outcome[] = [];
  for (let run = 0; run < RUNS; run += 1)
    outcomes.push(await app.executeAsync<Outcome>('main', INLINE, `${base}/text/0`, 8));
  report('8 text answers taken inline by the page alone', 50, outcomes, () => true);
});

describe('files', () => {
  const measure = async (entry: FileCase, act: () => Promise<FileOutcome>) => {
    const outcomes: Outcome[] = [];
    for (let index = 0; index < RUNS; index += 1) outcomes.push(await act());
    report(entry.name, entry.goalMs, outcomes, (outcome) => entry.expect(outcome));
  };
  for (const entry of IMPORT_CASES) it(entry.name, () => measure(entry, () => importCase(app, entry)));
  it(installCase.name, () => measure(installCase, () => installCase.act(app)));
});

import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import { spawn } from 'node:child_process';
import { Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp } from '../harness';

// Large answers reach the page through the host's answer socket on 127.0.0.1, which any local
// program can connect to, or through the app scheme with the ticket the calling window was given.
let app: RunningApp;
let server: Server;
let base: string;

const bodyOf = (size: number) =>
  Buffer.from(Array.from({ length: size }, (_, i) => (i * 7 + (i >> 8)) & 255));
const BODIES: Record<string, Buffer> = { '/small': bodyOf(300_000), '/large': bodyOf(4_000_000) };
const md5 = (bytes: Buffer) => createHash('md5').update(bytes).digest('hex');

beforeAll(async () => {
  server = createServer((request, response) => {
    const body = BODIES[request.url ?? ''];
    if (!body) return void response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(body);
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(
    await app.invoke('main', 'app_config_set', { config: { 'plugin.allowPrivateNetwork': true } }),
  ).toMatchObject({ ok: true });
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
});

// An answer the host keeps apart for the main window: its ticket and the answer socket's port.
async function heldAnswer(): Promise<{ ticket: string; port: number }> {
  const reply = await app.invoke('main', 'http_request', {
    url: `${base}/small`,
    options: { responseType: 'binary' },
    bodyApart: true,
  });
  const value = reply.ok ? (reply.value as { bodyTicket?: unknown; bodyPort?: unknown }) : {};
  if (typeof value.bodyTicket !== 'string' || typeof value.bodyPort !== 'number')
    throw new Error(`no held answer: ${JSON.stringify(reply)}`);
  return { ticket: value.bodyTicket, port: value.bodyPort };
}

// Another local program opening connections to the port without pause on four threads, each
// closed with a reset once made, until stopped or 96,000 were opened (and at most for a minute,
// should the test itself be gone).
const FLOOD = `
import socket, struct, sys, threading, time
port, end = int(sys.argv[1]), time.monotonic() + 60
def lane():
    for _ in range(24000):
        if time.monotonic() > end: return
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        try: s.connect(('127.0.0.1', port))
        except OSError: pass
        s.close()
threads = [threading.Thread(target=lane, daemon=True) for _ in range(4)]
for t in threads: t.start()
print('flooding', flush=True)
for t in threads: t.join()
`;

async function flood(port: number): Promise<{ stop: () => Promise<void> }> {
  const child = spawn('python3', ['-c', FLOOD, String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  await new Promise<void>((resolve, reject) => {
    child.stdout.once('data', () => resolve());
    child.once('exit', () => reject(new Error('the flood did not start')));
  });
  return {
    stop: async () => {
      if (child.exitCode === null) child.kill();
      await exited;
    },
  };
}

const FETCHER = `/*!
 * @name 大包音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send, request, utils } = globalThis.lx;
const fetchBytes = (url) => new Promise((resolve, reject) =>
  request(url, { responseType: 'binary' }, (err, resp, bytes) => (err ? reject(err) : resolve(bytes))));
on(EVENT_NAMES.request, async ({ info }) => {
  const small = await fetchBytes(info.musicInfo.base + '/small');
  const large = await fetchBytes(info.musicInfo.base + '/large');
  const text = [small.length, utils.crypto.md5(small), large.length, utils.crypto.md5(large)].join(' ');
  return 'https://result.example.org/#' + encodeURIComponent(text);
});
send(EVENT_NAMES.inited, { sources: { wy: { name: '大包音源', type: 'music', actions: ['musicUrl'] } } });`;

type Outcome = { ok: true; value: { url: string } } | { ok: false; error: string };

const settle = `const done = arguments[arguments.length - 1];
  const answer = (promise) => promise.then((value) => done({ ok: true, value }),
    (e) => done({ ok: false, error: String(e && (e.message || e)) }));`;

// Runs the script's call, which fetches both answers, and says what the script got.
async function fetchBoth(round: string): Promise<string> {
  const outcome = await app.executeAsync<Outcome>(
    'main',
    `${settle}
     const [item] = arguments;
     const host = window.__answerFlood;
     answer(host.callMethod(host.delegates[0].platform, 'getMediaSource', [item, 'standard']));`,
    { id: round, base },
  );
  return outcome.ok
    ? decodeURIComponent(new URL(outcome.value.url).hash.slice(1))
    : `failed: ${outcome.error}`;
}

const expected = [300_000, md5(BODIES['/small']), 4_000_000, md5(BODIES['/large'])].join(' ');

describe('the answer socket', () => {
  let port: number;
  beforeAll(async () => {
    const loaded = await app.executeAsync<{ ok: boolean }>(
      'main',
      `${settle}
       const [code] = arguments;
       window.__answerFlood = window['@infra/lx-worker-host'].create();
       answer(window.__answerFlood.initialize(code));`,
      FETCHER,
    );
    expect(loaded).toMatchObject({ ok: true });
    port = (await heldAnswer()).port;
  });

  it('brings a script both of its large answers while another program floods the socket', async () => {
    const connections = await flood(port);
    const outcomes: string[] = [];
    try {
      for (let round = 0; round < 4; round += 1) outcomes.push(await fetchBoth(`flood-${round}`));
    } finally {
      await connections.stop();
    }
    expect(outcomes).toEqual(Array(4).fill(expected));
  });

  it('brings the answers through the app scheme while the socket is full of begun handshakes', async () => {
    // Each says the first words of a handshake and no more: the socket keeps them all and turns
    // new connections away, the page's own among them.
    const held: Socket[] = [];
    try {
      for (let i = 0; i < 300; i += 1) {
        const socket = new Socket();
        socket.on('error', () => {});
        held.push(socket);
        await new Promise<void>((resolve) => socket.connect(port, '127.0.0.1', resolve));
        socket.write('GET /__answer?ticket=');
      }
      expect(await fetchBoth('held')).toBe(expected);
    } finally {
      for (const socket of held) socket.destroy();
    }
  });

  it('leaves a ticket good for its own window after another window was refused it', async () => {
    const { ticket } = await heldAnswer();
    const fetchStatus = `const [ticket, done] = arguments;
      fetch('ulvo://localhost/__answer', { headers: { 'X-Ulvo-Ticket': ticket }, cache: 'no-store' })
        .then(async (response) => done({ status: response.status, size: (await response.arrayBuffer()).byteLength }),
              (error) => done({ status: 0, size: 0, error: String(error) }));`;
    for (const label of ['lyric', 'minimode'])
      expect(await app.executeAsync(label, fetchStatus, ticket)).toMatchObject({ status: 403 });
    expect(await app.executeAsync('main', fetchStatus, ticket)).toEqual({ status: 200, size: 300_000 });
    // Spent by its own window's fetch.
    expect(await app.executeAsync('main', fetchStatus, ticket)).toMatchObject({ status: 403 });
  });
});

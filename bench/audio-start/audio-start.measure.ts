// Time from a play request to confirmed progress in the real app, for a local file (relay file
// route) and for an MP3 relayed from a local server, beside the relay's own time to the first
// upstream byte. Medians of RUNS runs each.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { directPlayMs } from '../direct-play';
import { readText, startApp } from '../../tests/e2e/harness';

const RUNS = Number(process.env.RUNS ?? 20);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

it('play request to confirmed progress', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'ulvo-audio-bench-'));
  const wav = join(folder, 'tone.wav');
  const mp3 = join(folder, 'tone.mp3');
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', wav, 'synth', '30', 'sine', '440']);
  execFileSync('lame', ['--quiet', '-b', '128', wav, mp3]);
  const bytes = readFileSync(mp3);
  const server = createServer((_request, response) => {
    response.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': bytes.length });
    response.end(bytes);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const remote = `http://127.0.0.1:${(server.address() as { port: number }).port}/tone.mp3`;
  const app = await startApp();
  try {
    await app.waitReady('main');
    const local = await app.execute<string>(
      'main',
      'return window.__ULVO_SHELL__.convertFileSrc(arguments[0])',
      mp3,
    );
    const measure = (url: string) => directPlayMs(app, url);
    const results: Record<'local' | 'relayed', number[]> = { local: [], relayed: [] };
    // One untimed run each warms the web process's media pipeline.
    await measure(local);
    await measure(remote);
    for (let run = 0; run < RUNS; run++) {
      results.local.push(await measure(local));
      results.relayed.push(await measure(remote));
    }
    if ([...results.local, ...results.relayed].some((ms) => ms < 0)) throw new Error('a run did not start');
    const firstBytes = readText(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'))
      .split('\n')
      .filter((line) => line.includes('"forwarder-first-byte"'))
      .map(
        (line) =>
          JSON.parse(line) as { fields: { elapsedMs: number; request: { diagnosticId: string | null } } },
      )
      .filter((record) => record.fields.request.diagnosticId !== null)
      .map((record) => record.fields.elapsedMs);
    const relayFirstByte = median(firstBytes);
    const localMs = median(results.local);
    const relayedMs = median(results.relayed);
    console.log(
      [
        `audio start, medians of ${RUNS} runs (play request to confirmed progress):`,
        `  local file (relay file route): ${localMs.toFixed(0)} ms (goal: under 300 ms)`,
        `  relayed MP3:                   ${relayedMs.toFixed(0)} ms`,
        `  relay's own first byte:        ${relayFirstByte.toFixed(1)} ms` +
          ` (ratio relayed start / first byte: ${(relayedMs / Math.max(relayFirstByte, 1)).toFixed(1)})`,
      ].join('\n'),
    );
  } finally {
    await app.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

// The built UI opened in an ordinary browser, without the desktop shell: it must still render,
// with every host call answered by null and a warning.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';

const dist = join(process.cwd(), 'build', 'web-dist');
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
};
let server: Server;
let base: string;

beforeAll(async () => {
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    try {
      const body = readFileSync(join(dist, path));
      response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
});

afterAll(() => server?.close());

it('renders the main page in headless Chromium and answers host calls with null', async () => {
  const profile = mkdtempSync(join(tmpdir(), 'ulvo-chromium-'));
  try {
    // Asynchronous: the page is served by this very process.
    const run = await promisify(execFile)(
      'chromium',
      [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${profile}`,
        '--enable-logging=stderr',
        '--v=0',
        '--virtual-time-budget=5000',
        '--dump-dom',
        `${base}/mainWindow.html`,
      ],
      { encoding: 'utf8', timeout: 60_000, maxBuffer: 16 * 1024 * 1024 },
    );
    // Overlays portal their panels after the root, so only the root's own start is looked at.
    const root = /<div id="root">([\s\S]*?)<\/div>/.exec(run.stdout)?.[1] ?? '';
    expect(root.length).toBeGreaterThan(0);
    expect(run.stdout).not.toContain('<pre id="boot-error-overlay"');
    const warnings = run.stderr.match(/\[TauriBridge\] Environment is not Tauri, skip invoke: \w+/g) ?? [];
    expect(warnings.length).toBeGreaterThan(0);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
});

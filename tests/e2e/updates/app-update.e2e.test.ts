import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { binary, closeServer, listenLocally, startApp, waitFor, type RunningApp } from '../harness';

// A user is told of a new release, downloads it with progress, and installs it only once its
// signature is sound. The release servers (three mirrors and the code host) are one local server
// standing in for them; the fixtures are signed at test time with Debian's minisign.

const VERSION = '9.9.0';
const ASSET = `https://github.com/tovrek/UlvoPlayer/releases/download/v${VERSION}/ulvo-player`;
const MIRRORS = ['https://cdn.gh-proxy.com', 'https://gh-proxy.com', 'https://hk.gh-proxy.com'];

const folder = mkdtempSync(join(tmpdir(), 'ulvo-update-'));
const program = join(folder, 'ulvo-player');
const marker = join(folder, 'restarted');
// The "new release" is a program that only leaves a mark when it starts; padded so that the
// download takes more than one piece.
const newProgram = `#!/bin/sh\necho started > '${marker}'\n` + '#'.repeat(79).concat('\n').repeat(40_000);

function minisign(...args: string[]): void {
  execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

function signatureOf(content: string, comment: string): string {
  const file = join(folder, 'signed');
  writeFileSync(file, content);
  minisign('-S', '-s', join(folder, 'key.sec'), '-m', file, '-x', `${file}.minisig`, '-t', comment);
  return readFileSync(`${file}.minisig`).toString('base64');
}

let server: Server;
let packageBody = '';
// What the release manifest's signature field holds.
let signatureField = '';
let app: RunningApp;

beforeAll(async () => {
  copyFileSync(binary, program);
  chmodSync(program, 0o755);
  minisign('-G', '-W', '-p', join(folder, 'key.pub'), '-s', join(folder, 'key.sec'));
  const signature = signatureOf(newProgram, `timestamp:1700000000\tfile:ulvo-player\tversion:${VERSION}`);
  signatureField = signature;
  const manifest = () =>
    JSON.stringify({
      version: VERSION,
      notes: 'Faster start\r\n\r\n<b>not markup</b>',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: ASSET, signature: signatureField } },
    });
  // Only the code host answers: the mirrors fail, so every download ends on its last attempt.
  server = createServer((request, response) => {
    const path = request.url ?? '';
    if (path.startsWith('/direct/') && path.endsWith('/latest.json')) {
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(manifest());
    } else if (path === '/direct/tovrek/UlvoPlayer/releases/download/v9.9.0/ulvo-player') {
      response
        .writeHead(200, {
          'Content-Type': 'application/octet-stream',
          'Content-Length': Buffer.byteLength(packageBody),
        })
        .end(packageBody);
    } else {
      response.writeHead(404).end();
    }
  });
  const base = await listenLocally(server);
  const standIns = Object.fromEntries([
    ...MIRRORS.map((origin, index) => [origin, `${base}/m${index}`]),
    ['https://github.com', `${base}/direct`],
  ]);
  app = await startApp({
    binary: program,
    env: {
      ULVO_AUTOMATION_UPDATE_HOSTS: JSON.stringify(standIns),
      ULVO_AUTOMATION_UPDATE_PUBKEY: readFileSync(join(folder, 'key.pub')).toString('base64'),
    },
  });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  execFileSync('rm', ['-rf', folder]);
});

const dialogText = (selector: string) =>
  app.execute<string | null>(
    'main',
    `return document.querySelector(arguments[0])?.textContent ?? null;`,
    selector,
  );

// The About section's own check, which opens the update dialog with what it found.
async function checkFromAbout() {
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="about"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="about"]');
  await app.waitForPage('main', `return document.querySelector('[data-section="about"]') !== null;`);
  await app.click('main', '[data-section="about"] .p-setting__card-header-action button');
  await app.waitForPage('main', `return document.querySelector('.update-modal') !== null;`);
}

describe('application update', () => {
  it('shows the badge after the start-up check', async () => {
    const title = await app.waitForPage(
      'main',
      `return document.querySelector('.l-sidebar__update-trigger')?.getAttribute('title');`,
    );
    expect(title).toBe(`发现新版本 (v${VERSION})`);
    expect(await dialogText('.l-sidebar__update-trigger')).toBe('新版');
  });

  it('names a signature field that holds the signature file itself, in Chinese, and logs the cause', async () => {
    signatureField = Buffer.from(signatureField, 'base64').toString();
    packageBody = newProgram;
    await checkFromAbout();
    await app.click('main', '[data-update="primary"]');
    const error = await app.waitForPage(
      'main',
      `return document.querySelector('[data-update="error"]')?.textContent;`,
    );
    expect(error).toBe(
      '更新包下载或签名校验失败，未安装任何文件。请重试：发布信息中的签名是 .minisig 文件的原文，而不是它的 base64 编码',
    );
    expect(readFileSync(program).equals(readFileSync(binary))).toBe(true);
    const logs = await app.invoke('main', 'get_diagnostic_logs');
    expect(JSON.stringify(logs)).toContain('the signature is not a minisign signature');
    signatureField = Buffer.from(signatureField).toString('base64');
    await app.execute(
      'main',
      `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`,
    );
    await app.waitForPage('main', `return document.querySelector('.update-modal') === null;`);
  });

  it('refuses a tampered package from the About check and installs nothing', async () => {
    await checkFromAbout();
    const notes = await app.execute<string[]>(
      'main',
      `return [...document.querySelectorAll('.update-modal__notes li')].map((li) => li.textContent);`,
    );
    expect(notes).toEqual(['Faster start', '<b>not markup</b>']);

    packageBody = newProgram.replace('started', 'tampered');
    await app.click('main', '[data-update="primary"]');
    const error = await app.waitForPage(
      'main',
      `return document.querySelector('[data-update="error"]')?.textContent;`,
    );
    expect(error).toContain('更新包下载或签名校验失败，未安装任何文件。请重试：');
    expect(error).toContain('更新包与它的签名不符');
    expect(await dialogText('[data-update="primary"]')).toBe('重试');
    expect(readFileSync(program).equals(readFileSync(binary))).toBe(true);
  });

  it('downloads with progress in order, then installs and restarts into the new program', async () => {
    await app.execute(
      'main',
      `window.__updateNotices = [];
       window.__ULVO_SHELL__.listen('app-update-progress', (n) => window.__updateNotices.push(n));
       return true;`,
    );
    packageBody = newProgram;
    await app.click('main', '[data-update="primary"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-update="primary"]')?.textContent === '安装并重启';`,
    );
    expect(await dialogText('[data-update="status"]')).toContain('更新包已通过签名校验');
    const notices = await app.execute<
      { stage: string; attempt: number; downloadedBytes: number; totalBytes: number | null }[]
    >('main', 'return window.__updateNotices;');
    expect(notices.map((n) => n.attempt)).toEqual([...notices.map((n) => n.attempt)].sort());
    expect(notices.at(-1)).toMatchObject({ stage: 'verifying', attempt: 3 });
    const fromCodeHost = notices.filter((n) => n.attempt === 3 && n.stage === 'downloading');
    expect(fromCodeHost[0]).toMatchObject({ downloadedBytes: 0, totalBytes: null });
    expect(fromCodeHost.at(-1)).toMatchObject({
      downloadedBytes: newProgram.length,
      totalBytes: newProgram.length,
    });

    await app.click('main', '[data-update="primary"]');
    await waitFor('the restarted program to leave its mark', () => existsSync(marker), { timeoutMs: 60_000 });
    expect(readFileSync(marker, 'utf8')).toBe('started\n');
    expect(readFileSync(program, 'utf8')).toBe(newProgram);
  });
});

import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { binary, RunningApp, startApp, waitFor } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// Rescans of folders whose files could not be read: files whose tag reads time out, and files
// that hold no audio. The player runs from a copy of its program with a stand-in beside it in
// place of its tag worker: the stand-in passes every request on to the real worker and notes the
// files asked for, but never answers for a file named "stall-…", so the player gives that read up
// at its deadline, as it does for a file the tag library loses itself in.

interface Item {
  title: string;
  localPath: string;
  tagError?: string;
}

interface Summary {
  added: number;
  updated: number;
  removed: number;
  unchanged: number;
}

let app: RunningApp;
let root: string;
let requests: string;

const standInWorker = (real: string, log: string) => `#!/usr/bin/python3
import os, socket, struct, time

player = socket.socket(fileno=3)
mine, theirs = socket.socketpair()
child = os.fork()
if child == 0:
    os.dup2(theirs.fileno(), 3)
    os.execv(${JSON.stringify(real)}, [${JSON.stringify(real)}])
theirs.close()

def exactly(sock, count):
    data = b''
    while len(data) < count:
        more = sock.recv(count - len(data))
        if not more:
            raise SystemExit(0)
        data += more
    return data

# A message: a count of fields, then each field's length (0xFFFFFFFF: absent) and bytes.
def message(sock):
    head = exactly(sock, 4)
    raw, fields = head, []
    for _ in range(struct.unpack('<I', head)[0]):
        size = exactly(sock, 4)
        raw += size
        length = struct.unpack('<I', size)[0]
        if length == 0xFFFFFFFF:
            fields.append(None)
            continue
        field = exactly(sock, length)
        raw += field
        fields.append(field)
    return fields, raw

while True:
    fields, raw = message(player)
    paths = [field for field in fields[1:] if field is not None] if fields[0] in (b'meta', b'metas') else []
    with open(${JSON.stringify(log)}, 'ab') as log:
        for path in paths:
            log.write(path + b'\\n')
    if any(os.path.basename(path).startswith(b'stall-') for path in paths):
        time.sleep(3600)
    mine.sendall(raw)
    player.sendall(message(mine)[1])
`;

// The files whose tags the player has asked for so far.
const asked = (): string[] =>
  existsSync(requests) ? readFileSync(requests, 'utf8').split('\n').filter(Boolean) : [];

// Starts a scan of `paths` and waits for its summary: a scan that waits for reads to time out
// outlasts one WebDriver script.
async function sync(paths: string[]): Promise<Summary> {
  await app.execute(
    'main',
    `window.__scan = undefined;
     window['@infra/local-music'].syncScanFolders(arguments[0]).then(
       (summary) => { window.__scan = summary; },
       (error) => { window.__scan = { error: String(error) }; });`,
    paths,
  );
  return waitFor(
    'the scan to end',
    () => app.execute<Summary | null>('main', 'return window.__scan || null'),
    {
      timeoutMs: 240_000,
    },
  );
}

function library(): Promise<Item[]> {
  return app.executeAsync<Item[]>(
    'main',
    `const done = arguments[0];
     window['@infra/local-music'].getAllMusicItems().then(done, (error) => done([{ error: String(error) }]));`,
  );
}

const { page, clickText } = sheetPageDriver(() => app);

// The hover text of the mark on the row titled `title`, found by typing it into the page's search.
async function tagNoteOf(title: string): Promise<string | null> {
  await waitFor('the search field of the page', () =>
    page<boolean>(
      `(() => { const input = document.querySelector('.p-local-music__search input');
         if (!input) return false;
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true; })()`,
      title,
    ),
  );
  const rows = await waitFor(
    `the row of ${title}`,
    () =>
      page<Record<string, string | null>>(
        `Object.fromEntries([...document.querySelectorAll('.song-table__row')].map((row) => {
           const mark = row.querySelector('.p-local-music__tag-error');
           return [row.querySelector('.song-table__td--title').textContent, mark ? mark.getAttribute('title') : null];
         }))`,
      ),
    { until: (shown) => title in shown },
  );
  return rows[title];
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-failed-reads-e2e-'));
  mkdirSync(join(root, 'bin'));
  const program = join(root, 'bin', 'ulvo-player');
  copyFileSync(binary, program);
  requests = join(root, 'requests.log');
  const worker = join(root, 'bin', 'ulvo-tag-worker');
  writeFileSync(worker, standInWorker(join(dirname(binary), 'ulvo-tag-worker'), requests));
  chmodSync(worker, 0o755);
  app = await startApp({ binary: program });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('rescans of files that could not be read', () => {
  it('does not read an unchanged file again on every scan after its read timed out', async () => {
    const folder = join(root, 'Music');
    mkdirSync(folder);
    const tone = join(root, 'tone.mp3');
    execFileSync('ffmpeg', [
      '-v',
      'error',
      '-y',
      '-f',
      'lavfi',
      '-i',
      'sine=d=1',
      '-metadata',
      'title=歌',
      tone,
    ]);
    for (let i = 0; i < 20; i++) copyFileSync(tone, join(folder, `good-${i}.mp3`));
    for (let i = 0; i < 2; i++) copyFileSync(tone, join(folder, `stall-${i}.mp3`));

    expect(await sync([folder])).toMatchObject({ added: 22 });
    const items = await library();
    const stalled = items.filter((item) => item.localPath.includes('/stall-'));
    expect(stalled.map((item) => item.tagError)).toEqual(Array(2).fill('读取标签超时，文件可能已损坏'));
    expect(items.filter((item) => item.tagError === undefined)).toHaveLength(20);

    // Nothing changed: neither rescan asks for any file's tags, so neither waits for a deadline.
    const before = asked().length;
    expect(before).toBeGreaterThanOrEqual(22);
    for (let rescan = 0; rescan < 2; rescan++) {
      expect(await sync([folder])).toMatchObject({ added: 0, updated: 0, removed: 0, unchanged: 22 });
      expect(asked().slice(before)).toEqual([]);
    }
    // A changed file is read as before (by this scan, or by the background rescan a minute after
    // the start if that comes first), and only that file.
    writeFileSync(join(folder, 'good-0.mp3'), Buffer.concat([readFileSync(tone), Buffer.alloc(1)]));
    const summary = await sync([folder]);
    expect(summary.updated + summary.unchanged).toBe(22);
    expect(asked().slice(before)).toEqual([join(folder, 'good-0.mp3')]);
  });

  it('marks files named as audio that hold none with the reason', async () => {
    const folder = join(root, 'Texts');
    mkdirSync(folder);
    for (let i = 0; i < 500; i++)
      writeFileSync(
        join(folder, `note-${String(i).padStart(3, '0')}.mp3`),
        `购物清单 ${i}\n牛奶、面包、鸡蛋\n`,
      );

    expect(await sync([folder])).toMatchObject({ added: 500 });
    const items = (await library()).filter((item) => item.localPath.startsWith(folder));
    expect(items).toHaveLength(500);
    expect(new Set(items.map((item) => item.tagError))).toEqual(new Set(['文件中没有音频数据']));

    expect(await clickText('.l-sidebar__item', '本地音乐')).toBe(true);
    expect(await tagNoteOf('note-123')).toBe('无法读取标签：文件中没有音频数据');
  });
});

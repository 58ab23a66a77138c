import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp, waitFor, type XdgDirs } from '../harness';

// A script that never finishes its start-up, installed beside a working one before the app starts:
// the window must come up without waiting for it, and the working script must serve meanwhile.
const HUNG = `/*!
 * @name 卡死音源
 * @version 1.0.0
 */
for (;;) {}
`;

const GOOD = `/*!
 * @name 好音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ info }) => Promise.resolve('https://cdn.example.org/' + info.musicInfo.songmid + '.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '好音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;

let app: RunningApp;
let xdg: XdgDirs;

beforeAll(async () => {
  xdg = makeXdgDirs();
  const folder = join(xdg.data, 'UlvoPlayer', 'ulvo-player-plugins');
  mkdirSync(folder, { recursive: true });
  // The folder lists the hung script first.
  writeFileSync(join(folder, 'a-hung.js'), HUNG);
  writeFileSync(join(folder, 'b-good.js'), GOOD);
  app = await startApp({ xdg });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (xdg) removeFolder(xdg.root);
});

it('draws the frame while a script is still starting, without the time-out screen', async () => {
  // The hung script holds the plugin manager's start-up until its worker's time-out; the frame is
  // already up, so it cannot have waited for that.
  const startup = await app.executeAsync<string>(
    'main',
    `const done = arguments[0];
     Promise.race([
       window['@infra/plugin-manager'].whenReady().then(() => 'settled'),
       new Promise((resolve) => setTimeout(() => resolve('starting'), 0)),
     ]).then(done);`,
  );
  expect(startup).toBe('starting');
  expect(await app.execute<string>('main', 'return document.body.textContent')).not.toContain('初始化超时');
});

it('lets the working script resolve a track and shows it in the source manager', async () => {
  const good = await waitFor('the working script in the list', () =>
    app.execute<{ hash: string; platform: string } | undefined>(
      'main',
      `return window['plugin-client'].getPlugins().find((d) => d.sourceName === '好音源 v1.0.0');`,
    ),
  );
  const source = await app.run<{ url: string }>(
    'main',
    `answer(window['@infra/plugin-manager'].getMediaSource({
       hash: arguments[0],
       musicItem: { platform: arguments[1], id: '7', songmid: '7', title: '测试', artist: '歌手' },
       quality: 'low',
     }));`,
    good.hash,
    good.platform,
  );
  expect(source.url).toBe('https://cdn.example.org/7.mp3');

  await app.execute('main', `window.location.hash = '#/plugin-manager'`);
  const names = await waitFor(
    'the source manager',
    () =>
      app.execute<string[]>(
        'main',
        `return [...document.querySelectorAll('.source-card__name')].map((el) => el.textContent);`,
      ),
    { until: (list) => list.length > 0 },
  );
  expect(names.join()).toContain('好音源');
  expect(names.join()).not.toContain('卡死音源');
});

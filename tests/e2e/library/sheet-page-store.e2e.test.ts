import { afterAll, expect, it } from 'vitest';
import { RunningApp, isAlive, makeXdgDirs, removeFolder, startApp, waitFor, type XdgDirs } from '../harness';
import { sheetPageDriver } from './sheet-page-driver';

// 我喜欢 holds 10,000 songs, so that the page's first read of it at start takes a while; changes
// made while that read is under way, by the page itself or through the sheet service as another
// window or a sync does, must all show once it is done.
let xdg: XdgDirs;
let app: RunningApp | undefined;

const FAVORITES = 10_000;
const PLAYING = { platform: 'kw', id: 'heart-1', title: '心动之歌', artist: '某人', duration: 60 };

const { page, texts, sidebarSheets } = sheetPageDriver(() => app!);

const header = () =>
  page<string | null>(`document.querySelector('.p-local-sheet .sheet-header')?.textContent ?? null`);

async function exitApp(running: RunningApp) {
  const pid = running.pid();
  await running
    .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
    .catch(() => undefined);
  await waitFor('the app to end', () => !isAlive(pid), { intervalMs: 50 });
  await running.stop();
}

// The page as it is at the moment a script runs in it: whether 我喜欢 is open and still reading.
const stillReading = (stored: number) => `(() => {
  const header = document.querySelector('.p-local-sheet .sheet-header');
  return location.hash === '#/local-sheet/favorite' && !!header && !header.textContent.includes('${stored} 首歌曲');
})()`;
const hasRead = (stored: number) =>
  `!!document.querySelector('.p-local-sheet .sheet-header')?.textContent.includes('${stored} 首歌曲')`;

afterAll(async () => {
  await app?.stop();
  if (xdg) removeFolder(xdg.root);
});

it('lists a sheet made as soon as the sheet service exists', async () => {
  xdg = makeXdgDirs();
  app = await startApp({ xdg });
  await app.waitReady('main');
  // The next start-up of the page waits a moment (only under automation), so that the stand-in
  // below is in place before the window's first read of the sheet list.
  await app.execute(
    'main',
    `window.__before = true;
     localStorage.setItem('ulvo.automation.holdBootstrapMs', '8000');
     location.reload();
     return true;`,
  );
  // Another window or a sync makes a sheet the moment that first read has answered, and nothing
  // changes after it.
  await waitFor('the reloaded page', () =>
    app!.execute<boolean>(
      'main',
      `const sheets = window['@infra/music-sheet'];
       if (window.__before || !sheets) return false;
       const read = sheets.getAllSheets;
       sheets.getAllSheets = (...args) => {
         const answer = read(...args);
         if (!window.__early) {
           window.__early = 'asked';
           answer
             .then(() => sheets.createSheet({ title: '早到的歌单' }))
             .then(() => { window.__early = 'made'; });
         }
         return answer;
       };
       return true;`,
    ),
  );
  await app.waitReady('main');
  await waitFor(
    'the early sheet made',
    () => app!.execute<string | null>('main', 'return window.__early ?? null;'),
    {
      until: (state) => state === 'made',
    },
  );
  await waitFor('the early sheet in the sidebar', sidebarSheets, {
    until: (items) => items.includes('早到的歌单'),
  });

  // 我喜欢 gets its 10,000 songs for the starts that follow.
  const stored = await app.executeAsync<number>(
    'main',
    `const [count, playing, done] = arguments;
     const songs = Array.from({ length: count }, (_, i) =>
       ({ platform: 'kw', id: 'fav-' + i, title: '收藏 ' + i, artist: '歌手', duration: 60 }));
     const sheets = window['@infra/music-sheet'];
     // The player bar shows this song at the next start.
     localStorage.setItem('player.currentMusic', JSON.stringify(playing));
     sheets.addMusic('favorite', songs)
       .then(() => sheets.getSheetDetail('favorite'))
       .then((detail) => done(detail.musicList.length), (error) => done(String(error)));`,
    FAVORITES,
    PLAYING,
  );
  expect(stored).toBe(FAVORITES);
  await exitApp(app);
  app = undefined;
});

it("shows the heart's song in 我喜欢 when it is clicked while the page still reads the sheet", async () => {
  app = await startApp({ xdg });
  // Clicked the moment the player bar shows it; what the page showed then is noted.
  await app.execute(
    'main',
    `const click = () => {
       const heart = document.querySelector('.l-player-bar .favorite-button');
       if (window.__heart) return true;
       if (${hasRead(FAVORITES)}) window.__heart = { reading: false };
       else if (heart && ${stillReading(FAVORITES)}) {
         window.__heart = { reading: true };
         heart.click();
       }
       return !!window.__heart;
     };
     if (!click()) new MutationObserver((_, observer) => { if (click()) observer.disconnect(); })
       .observe(document, { subtree: true, childList: true });
     return true;`,
  );
  await app.waitReady('main');
  const heart = await app.waitForPage<{ reading: boolean }>('main', 'return window.__heart ?? null;');
  expect(heart.reading).toBe(true);
  await waitFor('the page to show every stored song', header, {
    until: (text) => !!text?.includes(`${FAVORITES + 1} 首歌曲`),
  });
  expect(
    await page<boolean>(
      `document.querySelector('.l-player-bar .favorite-button').getAttribute('aria-pressed') === 'true'`,
    ),
  ).toBe(true);
  const stored = await app.executeAsync<number>(
    'main',
    `const done = arguments[0];
     window['@infra/music-sheet'].getSheetDetail('favorite').then((detail) => done(detail.musicList.length));`,
  );
  expect(stored).toBe(FAVORITES + 1);
  await exitApp(app);
  app = undefined;
});

it('shows a song added through the sheet service while 我喜欢 is read', async () => {
  app = await startApp({ xdg });
  // Another window or a sync adds it the moment the page is reading.
  await app.execute(
    'main',
    `const tick = () => {
       const sheets = window['@infra/music-sheet'];
       if (sheets && ${hasRead(FAVORITES + 1)}) return void (window.__late = 'missed');
       if (!sheets || !${stillReading(FAVORITES + 1)}) return void setTimeout(tick, 1);
       window.__late = 'asked';
       sheets.addMusic('favorite', [{ platform: 'kw', id: 'late-1', title: '迟来之歌', artist: '某人' }])
         .then(() => { window.__late = 'added'; });
     };
     tick();
     return true;`,
  );
  await app.waitReady('main');
  expect(
    await app.waitForPage('main', `return ['added', 'missed'].includes(window.__late) && window.__late;`),
  ).toBe('added');
  await waitFor('the page to show every stored song', header, {
    until: (text) => !!text?.includes(`${FAVORITES + 2} 首歌曲`),
  });
  expect(await texts('.song-table__td--title')).toContain('迟来之歌');
});

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, startApp, waitFor } from '../harness';
import { dailyName, startDailyStandIn, type DailyStandIn } from './daily-stand-in';

// The daily list answered with 100,000 songs (about 31.7 MB), by a stand-in of the service on this
// machine (see daily-stand-in.ts). How long the window is held meanwhile is measured in
// bench/netease-daily, not here.
const SONGS = 100_000;

let app: RunningApp;
let service: DailyStandIn;

const pageText = () =>
  app.execute<string>('main', 'return document.querySelector(".p-netease-recommend")?.textContent ?? ""');

const rowTitles = () =>
  app.execute<string[]>(
    'main',
    `return [...document.querySelectorAll('.p-netease-recommend .song-table__row .song-table__td--title')].map((td) => td.textContent);`,
  );

async function click(selector: string, text: string): Promise<void> {
  await waitFor(`the "${text}" control`, () =>
    app.execute<boolean>(
      'main',
      `const found = [...document.querySelectorAll(arguments[0])].find((node) => node.textContent.includes(arguments[1]) && !node.disabled);
       if (found) found.click();
       return Boolean(found);`,
      selector,
      text,
    ),
  );
}

beforeAll(async () => {
  service = await startDailyStandIn(SONGS);
  app = await startApp({ env: service.env });
  await app.waitReady('main');
  await app.execute('main', `location.hash = '#/netease-recommend';`);
  await click('.p-netease-recommend button', '登录网易云');
  await waitFor('the connected profile', async () => (await pageText()).includes('已连接'));
});

afterAll(async () => {
  await app?.stop();
  await service?.close();
});

describe('a daily list of 100,000 songs', () => {
  it('shows them all, counted, in their order, with only the rows in view rendered', async () => {
    await click('.p-netease-recommend__tabs [role="tab"]', '每日推荐');
    const first = `${dailyName(1)}1`;
    await waitFor('the daily list', rowTitles, {
      until: (titles) => titles[0] === first,
      timeoutMs: 120_000,
    });
    expect(await pageText()).toContain(`共 ${SONGS} 首`);
    expect((await rowTitles()).length).toBeLessThan(200);

    await app.execute(
      'main',
      `const scroller = document.querySelector('.l-app-shell__content');
       scroller.scrollTop = scroller.scrollHeight;`,
    );
    const last = await waitFor('the end of the list', rowTitles, {
      until: (titles) => titles.includes(`${dailyName(1)}${SONGS}`),
    });
    expect(last.length).toBeLessThan(200);
    expect(last.at(-1)).toBe(`${dailyName(1)}${SONGS}`);
  });
});

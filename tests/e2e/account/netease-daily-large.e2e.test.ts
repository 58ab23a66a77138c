import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, startApp, waitFor } from '../harness';
import { dailyName, startDailyStandIn } from './daily-stand-in';
import { recommendPage, type RecommendPage } from './recommend-page';
import type { StandIn } from './stand-in';

// The daily list answered with 100,000 songs (about 31.7 MB), by a stand-in of the service on this
// machine (see daily-stand-in.ts). How long the window is held meanwhile is measured in
// bench/netease-daily, not here.
const SONGS = 100_000;

let app: RunningApp;
let service: StandIn;
let page: RecommendPage;

beforeAll(async () => {
  service = await startDailyStandIn(SONGS);
  app = await startApp({ env: service.env });
  await app.waitReady('main');
  page = recommendPage(app);
  await page.signIn();
});

afterAll(async () => {
  await app?.stop();
  await service?.close();
});

describe('a daily list of 100,000 songs', () => {
  it('shows them all, counted, in their order, with only the rows in view rendered', async () => {
    await page.click('.p-netease-recommend__tabs [role="tab"]', '每日推荐');
    const first = `${dailyName(1)}1`;
    await waitFor('the daily list', page.rowTitles, {
      until: (titles) => titles[0] === first,
      timeoutMs: 120_000,
    });
    expect(await page.text()).toContain(`共 ${SONGS} 首`);
    expect((await page.rowTitles()).length).toBeLessThan(200);

    await app.execute(
      'main',
      `const scroller = document.querySelector('.l-app-shell__content');
       scroller.scrollTop = scroller.scrollHeight;`,
    );
    const last = await waitFor('the end of the list', page.rowTitles, {
      until: (titles) => titles.includes(`${dailyName(1)}${SONGS}`),
    });
    expect(last.length).toBeLessThan(200);
    expect(last.at(-1)).toBe(`${dailyName(1)}${SONGS}`);
  });
});

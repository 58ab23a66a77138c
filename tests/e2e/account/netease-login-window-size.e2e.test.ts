import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, frameExtents, showPanel, startApp, waitFor, workArea } from '../harness';
import { recommendPage, type RecommendPage } from './recommend-page';

// The login window on a desktop whose usable area is that of a 1280×800 screen with a 32-pixel bar
// at the top and a 48-pixel dock at the bottom: a dock window reserves the rest of the test's
// screen, and the window manager's work area shrinks to 1280×720 below the bar. The window must
// open inside it, frame and all, and centred in it. Nothing listens at the service's address: the
// window's size does not wait for its page.

let app: RunningApp;
let page: RecommendPage;
let panel: { stop(): Promise<void> } | undefined;
let screen: { width: number; height: number };

beforeAll(async () => {
  screen = workArea();
  app = await startApp({ env: { ULVO_AUTOMATION_NETEASE_ORIGIN: 'https://127.0.0.1:1' } });
  await app.waitReady('main');
  page = recommendPage(app);
});

afterAll(async () => {
  await panel?.stop();
  await app?.stop();
});

describe('the login window on a small screen', () => {
  it('opens inside the work area, centred in it', async () => {
    panel = await showPanel({
      left: 0,
      right: screen.width - 1280,
      top: 32,
      bottom: screen.height - 800 + 48,
    });
    const area = await waitFor('the smaller work area', workArea, {
      until: (found) => found.y === 32 && found.width === 1280 && found.height === 720,
    });
    await page.open();
    await page.logIn();
    await waitFor('the login window', page.loginWindow);
    // The window manager places the window after it maps: read it until it has settled inside the
    // work area, which a busy machine may take a while to show.
    const outerOf = () => {
      const shown = page.loginWindow();
      if (!shown) throw new Error('the login window is not shown');
      const frame = frameExtents(shown.id);
      return {
        frame,
        left: shown.x - frame.left,
        top: shown.y - frame.top,
        right: shown.x + shown.width + frame.right,
        bottom: shown.y + shown.height + frame.bottom,
      };
    };
    // Inside with room on every side: a window that came too large is squeezed by some window
    // managers (this one among them) to the work area's very edges, and left beyond them by others.
    const outer = await waitFor('the login window inside the work area, framed', outerOf, {
      until: (found) =>
        found.frame.top > 0 &&
        found.left > area.x &&
        found.top > area.y &&
        found.right < area.x + area.width &&
        found.bottom < area.y + area.height,
    });
    const { frame } = outer;
    // Centred: as much room on either side, give or take the frame's own width.
    const room = (before: number, after: number) => Math.abs(before - after);
    expect(room(outer.left - area.x, area.x + area.width - outer.right)).toBeLessThanOrEqual(
      frame.left + frame.right,
    );
    expect(room(outer.top - area.y, area.y + area.height - outer.bottom)).toBeLessThanOrEqual(
      frame.top + frame.bottom,
    );
  });
});

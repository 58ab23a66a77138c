// The recommendation page and the login window it opens, read and driven as the account's tests
// and bench/netease-daily need them.
import { type RunningApp, type WindowInfo, waitFor } from '../harness';

const LOGIN_TITLE = '网易云音乐账号登录';

export interface RecommendPage {
  /** Shows the page in the main window. */
  open: () => Promise<void>;
  /** The page's whole text; empty while it is not shown. */
  text: () => Promise<string>;
  /** The title cell of every song row the page has rendered. */
  rowTitles: () => Promise<string[]>;
  /** The whole text of every song row the page has rendered. */
  rowTexts: () => Promise<string[]>;
  /** Clicks the first enabled element under `selector` whose text holds `text`, once there is one. */
  click: (selector: string, text: string) => Promise<void>;
  /** Clicks 登录网易云 on the page. */
  logIn: () => Promise<void>;
  /** Opens the page and logs in, through a stand-in that signs in at once, until it shows the profile. */
  signIn: () => Promise<void>;
  /** The login window while it is mapped. */
  loginWindow: () => WindowInfo | undefined;
}

export function recommendPage(app: RunningApp): RecommendPage {
  const click = async (selector: string, text: string) => {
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
  };
  const open = async () => {
    await app.execute('main', `location.hash = '#/netease-recommend';`);
  };
  const text = () =>
    app.execute<string>('main', 'return document.querySelector(".p-netease-recommend")?.textContent ?? ""');
  const logIn = () => click('.p-netease-recommend button', '登录网易云');
  return {
    open,
    text,
    rowTitles: () =>
      app.execute<string[]>(
        'main',
        `return [...document.querySelectorAll('.p-netease-recommend .song-table__row .song-table__td--title')].map((td) => td.textContent);`,
      ),
    rowTexts: () =>
      app.execute<string[]>(
        'main',
        `return [...document.querySelectorAll('.p-netease-recommend .song-table__row')].map((row) => row.textContent);`,
      ),
    click,
    logIn,
    signIn: async () => {
      await open();
      await logIn();
      await waitFor('the connected profile', async () => (await text()).includes('已连接'));
    },
    loginWindow: () => app.x11Windows().find((window) => window.title === LOGIN_TITLE && window.mapped),
  };
}

import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, startApp, waitFor } from '../harness';

// The settings page as a user meets it: every tab, a change that the lyric window and the
// configuration file follow, the proxy password that is never shown back, and a write that fails.
let app: RunningApp;
let directory: Server;
const facetAsks: string[] = [];
const secret = 'e2e-proxy-password-1f7c';

beforeAll(async () => {
  // The playback tab's radio card asks the station directory for its countries and languages: a
  // fixture on this machine stands in for it.
  directory = createServer((request, response) => {
    facetAsks.push(new URL(request.url ?? '/', 'http://x').pathname);
    response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    response.end('[]');
  });
  const base = await listenLocally(directory);
  app = await startApp();
  await app.waitReady('main');
  await app.waitReady('lyric');
  await app.execute(
    'main',
    `const base = arguments[0];
     window['@infra/test-platform-hosts'].set({ 'https://de1.api.radio-browser.info': base,
       'https://nl1.api.radio-browser.info': base, 'https://all.api.radio-browser.info': base });`,
    base,
  );
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="general"]') !== null;`,
  );
});

afterAll(async () => {
  await app?.stop();
  await closeServer(directory);
});

const configFile = () => join(app.xdg.data, 'UlvoPlayer', 'app-config.json');
const storedConfig = (): Record<string, unknown> =>
  existsSync(configFile()) ? JSON.parse(readFileSync(configFile(), 'utf8')) : {};

async function openTab(key: string): Promise<void> {
  await app.click('main', `.p-setting [data-tab-key="${key}"]`);
  await app.waitForPage(
    'main',
    `return document.querySelector('[data-active-section="${key}"] .p-setting__card') !== null;`,
  );
}

const toastTexts = () =>
  app.execute<string[]>('main', `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);

describe('settings page', () => {
  it('shows every section, with the defaults of an empty configuration', async () => {
    const cards: Record<string, string[]> = {
      general: ['general'],
      playback: ['playback', 'radio'],
      download: ['download'],
      lyrics: ['lyrics'],
      plugins: ['plugins'],
      shortcuts: ['shortcuts'],
      network: ['network'],
      customize: ['customize'],
      backup: ['backup'],
      about: ['about', 'diagnostics', 'contact'],
    };
    for (const [tab, sections] of Object.entries(cards)) {
      await openTab(tab);
      const shown = await app.execute<string[]>(
        'main',
        `return [...document.querySelectorAll('.p-setting__content .p-setting__card')].map((c) => c.dataset.section);`,
      );
      expect(shown, tab).toEqual(sections);
    }
    // The radio card, in its default international mode, loaded the directory's facets.
    await waitFor('the radio card to ask for its facets', () => facetAsks, {
      until: (asked) => asked.includes('/json/countries') && asked.includes('/json/languages'),
    });
    await openTab('general');
    const history = await app.execute<string>(
      'main',
      `return document.querySelector('[data-row="normal.maxHistoryLength"] .setting-select__trigger').textContent;`,
    );
    expect(history).toContain('30 条');
  });

  it('a larger lyric font chosen here reaches the lyric window and the file', async () => {
    await openTab('lyrics');
    await app.click('main', '[data-row="lyric.fontSize"] button[aria-label="+"]');
    await waitFor(
      'the new size in the lyric window',
      () =>
        app.execute<string>(
          'lyric',
          `return document.querySelector('.lyric-text__inner')?.style.fontSize ?? ''`,
        ),
      { until: (size) => size === '49px' },
    );
    expect(storedConfig()['lyric.fontSize']).toBe(49);

    await app.click('main', '[data-row="lyric.fontColor"] [data-colour="#60a5fa"]');
    await waitFor(
      'the new colour in the lyric window',
      () =>
        app.execute<string>(
          'lyric',
          `return document.querySelector('.lyric-text__inner')?.style.color ?? ''`,
        ),
      { until: (colour) => colour === 'rgb(96, 165, 250)' },
    );
    expect(storedConfig()['lyric.fontColor']).toBe('#60a5fa');
  });

  it('stores a typed proxy password without ever showing it back', async () => {
    await openTab('network');
    await app.click('main', '[data-row="network.proxy.enabled"] .toggle');
    await app.waitForPage(
      'main',
      `return !document.querySelector('[data-row="network.proxy.port"] input').disabled;`,
    );
    await app.type('main', '[data-row="network.proxy.port"] input', '8080');
    await app.type('main', '[data-row="network.proxy.password"] input', secret);
    await app.click('main', '.p-setting__title');
    await waitFor('the port in the file', () => storedConfig()['network.proxy.port'], {
      until: (port) => port === '8080',
    });
    const synced = await waitFor(
      'the password to reach the host',
      () => app.invoke('main', 'app_config_sync'),
      {
        until: (outcome) => (outcome.value as Record<string, unknown>)?.['network.proxy.password'] === secret,
      },
    );
    expect(synced.ok).toBe(true);
    expect(readFileSync(configFile(), 'utf8')).not.toContain(secret);

    // Shown again on a later visit: the field says a password is stored, and holds none of it.
    await openTab('general');
    await openTab('network');
    const field = await app.execute<{ value: string; type: string; state: string; page: boolean }>(
      'main',
      `const input = document.querySelector('[data-row="network.proxy.password"] input');
       return { value: input.value, type: input.type, state: input.dataset.secretState,
                page: document.documentElement.outerHTML.includes(arguments[0]) };`,
      secret,
    );
    expect(field).toEqual({ value: '', type: 'password', state: 'stored', page: false });

    await app.click('main', '[data-row="network.proxy.password"] .secret-input button');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-row="network.proxy.password"] input').dataset.secretState === 'empty';`,
    );
    // A cleared secret is no longer stored anywhere, so the host has none to give back.
    await waitFor('the password to be cleared', () => app.invoke('main', 'app_config_sync'), {
      until: (outcome) => outcome.ok && !(outcome.value as Record<string, unknown>)['network.proxy.password'],
    });
  });

  it('a change the host cannot write is shown as failed and goes back', async () => {
    // A folder where the configuration's temporary file must go makes every write fail.
    const blocker = join(app.xdg.data, 'UlvoPlayer', 'app-config.json.tmp');
    mkdirSync(join(blocker, 'in-the-way'), { recursive: true });
    writeFileSync(join(blocker, 'in-the-way', 'x'), '');
    try {
      await openTab('plugins');
      await app.click('main', '[data-row="plugin.autoUpdatePlugin"] .toggle');
      // Told until closed, with the file that would not take the change.
      await waitFor('the failure notice', toastTexts, {
        until: (texts) =>
          texts.some((t) => t.includes('设置未能保存') && t.includes(`文件：${configFile()}`)),
      });
      await app.waitForPage(
        'main',
        `return document.querySelector('[data-row="plugin.autoUpdatePlugin"] .toggle').getAttribute('aria-checked') === 'false';`,
      );
      expect(storedConfig()['plugin.autoUpdatePlugin']).toBeUndefined();
      // The notice stays until closed.
      await app.execute(
        'main',
        `for (const toast of document.querySelectorAll('.toast'))
           if (toast.textContent.includes('设置未能保存')) toast.querySelector('.toast__close').click();
         return true;`,
      );
      await waitFor('the notice closed', toastTexts, {
        until: (texts) => !texts.some((t) => t.includes('设置未能保存')),
      });
    } finally {
      rmSync(blocker, { recursive: true, force: true });
    }
    await app.click('main', '[data-row="plugin.autoUpdatePlugin"] .toggle');
    await waitFor('the switch in the file', () => storedConfig()['plugin.autoUpdatePlugin'], {
      until: (on) => on === true,
    });
  });

  it('a brand name cleared with its button alone is stored, and the sidebar shows the default', async () => {
    const field = '[data-row="customize.brandName"] input';
    const brand = () =>
      app.execute<string>('main', `return document.querySelector('.l-sidebar__brand-text').textContent;`);
    await openTab('customize');
    await app.type('main', field, 'MyBrand');
    await app.click('main', '.p-setting__title');
    await waitFor('the brand in the sidebar', brand, { until: (text) => text === 'MyBrand' });

    // The button is pressed while the field has never been clicked into, then the user moves on.
    await app.click('main', '[data-row="customize.brandName"] .input__clear');
    await app.click('main', '.p-setting__title');
    await waitFor('the cleared brand in the file', () => storedConfig()['customize.brandName'], {
      until: (name) => name === '',
    });
    await waitFor('the default brand in the sidebar', brand, { until: (text) => text === 'Ulvo' });
    await openTab('general');
    await openTab('customize');
    expect(
      await app.execute<string>('main', `return document.querySelector(arguments[0]).value;`, field),
    ).toBe('');
  });

  it('each tab opens at its top, whatever the previous tab was scrolled to', async () => {
    const scrollTop = () =>
      app.execute<number>('main', `return document.querySelector('.p-setting__body').scrollTop;`);
    for (const [from, to] of [
      ['shortcuts', 'about'],
      ['about', 'general'],
    ]) {
      await openTab(from);
      await app.execute(
        'main',
        `const body = document.querySelector('.p-setting__body'); body.scrollTop = body.scrollHeight;`,
      );
      expect(await scrollTop(), `${from} scrolled`).toBeGreaterThan(0);
      await openTab(to);
      expect(await scrollTop(), `${to} after ${from}`).toBe(0);
    }
  });
});

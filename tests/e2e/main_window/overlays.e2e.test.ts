import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, startApp } from '../harness';

const artifacts = join(process.cwd(), 'tests', 'e2e', 'artifacts');

let app: RunningApp;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
});

const waitFor = (script: string) =>
  app.executeAsync<boolean>(
    'main',
    `const done = arguments[0];
     const until = Date.now() + 5000;
     (function poll() {
       let ok = false;
       try { ok = Boolean((function () { ${script} })()); } catch {}
       if (ok || Date.now() > until) done(ok); else setTimeout(poll, 50);
     })();`,
  );

// Overlays slide and fade in; a picture taken before that ends would show them half drawn.
const settle = () => new Promise((resolve) => setTimeout(resolve, 400));

describe('shared components and overlays', () => {
  it('paints the dark default look with Chinese texts', async () => {
    const look = await app.execute<{ background: string; color: string; title: string }>(
      'main',
      `const body = getComputedStyle(document.body);
       return { background: body.backgroundColor, color: body.color,
                title: document.querySelector('.component-preview__title').textContent };`,
    );
    expect(look).toEqual({ background: 'rgb(18, 18, 18)', color: 'rgb(255, 255, 255)', title: '界面组件' });
  });

  it('shows a toast next to the shared components and saves a screenshot', async () => {
    await app.execute('main', `document.querySelector('[data-preview="toast"]').click();`);
    expect(
      await waitFor(`return document.querySelector('.toast__title')?.textContent === '已添加到歌单';`),
    ).toBe(true);
    expect(
      await waitFor(`return document.querySelector('.component-preview__cover').naturalWidth === 1024;`),
    ).toBe(true);
    await settle();
    const png = await app.screenshot('main');
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'shared-components-and-toast.png'), png);
  });

  it('opens a dialog by name and closes it with Escape', async () => {
    await app.execute('main', `document.querySelector('[data-preview="dialog"]').click();`);
    expect(
      await waitFor(
        `return document.querySelector('[role="dialog"] .modal__title')?.textContent === '示例弹窗';`,
      ),
    ).toBe(true);
    await settle();
    writeFileSync(join(artifacts, 'example-dialog.png'), await app.screenshot('main'));
    await app.execute(
      'main',
      `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`,
    );
    expect(await waitFor(`return document.querySelector('[role="dialog"]') === null;`)).toBe(true);
  });
});

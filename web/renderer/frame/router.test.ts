import { afterEach, describe, expect, it } from 'vitest';
import { appConfigClient } from '@web/renderer/clients';
import { createMainRouter } from './router';

function startAt(hash: string, startupPage?: string) {
  appConfigClient.config = startupPage === undefined ? {} : { 'customize.startupPage': startupPage };
  window.history.replaceState(null, '', `/mainWindow.html${hash}`);
  const entries = window.history.length;
  const router = createMainRouter(window);
  const pathname = router.state.location.pathname;
  router.dispose();
  return { pathname, addedEntries: window.history.length - entries };
}

describe('main router', () => {
  afterEach(() => {
    appConfigClient.config = {};
  });

  it.each([
    ['', undefined, '/local-sheet/favorite'],
    ['#/', 'toplist', '/toplist'],
    ['#', 'unknown', '/local-sheet/favorite'],
    ['#/search/abc', 'toplist', '/search/abc'],
  ])('entered at %j with start-up page %j shows %s without a new history entry', (hash, page, path) => {
    expect(startAt(hash, page)).toEqual({ pathname: path, addedEntries: 0 });
  });
});

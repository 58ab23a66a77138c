import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { RouterProvider, createMemoryRouter, type RouteObject } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfigClient } from '@web/renderer/clients';
import { appTestI18n } from '@web/renderer/test-i18n';
import { RouteError } from './route-error';
import { frameRoutes } from './router';

function Broken(): never {
  throw new TypeError("Cannot read properties of undefined (reading 'includes')");
}

afterEach(() => {
  cleanup();
  appConfigClient.config = {};
  vi.restoreAllMocks();
});

describe('a page that fails to render', () => {
  it('shows a Chinese explanation and leads back to the start page or the settings', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    appConfigClient.config = { 'customize.startupPage': 'toplist' };
    const router = createMemoryRouter(
      [
        { path: '/toplist', element: <Broken />, errorElement: <RouteError /> },
        { path: '/download', element: <Broken />, errorElement: <RouteError /> },
        { path: '/setting', element: <p>settings page</p> },
      ],
      { initialEntries: ['/download'] },
    );
    render(
      <I18nextProvider i18n={appTestI18n}>
        <RouterProvider router={router} />
      </I18nextProvider>,
    );
    expect(screen.getByRole('alert').textContent).toContain('页面出错了');
    expect(document.body.textContent).not.toContain('Unexpected Application Error');
    expect(document.body.textContent).not.toContain('reading');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '返回开始页' })));
    expect(router.state.location.pathname).toBe('/toplist');
    // The start page itself failing: the only way left is the settings.
    expect(screen.queryByRole('button', { name: '返回开始页' })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '打开设置' })));
    expect(screen.getByText('settings page')).toBeTruthy();
    router.dispose();
  });

  it('is caught on every route of the main window', () => {
    const withoutBoundary = (routes: RouteObject[]): string[] =>
      routes.flatMap((route) => [
        ...(route.errorElement ? [] : [route.path ?? '(index)']),
        ...withoutBoundary(route.children ?? []),
      ]);
    // The catch-all page only says that nothing is there.
    expect(withoutBoundary(frameRoutes())).toEqual(['*']);
  });
});

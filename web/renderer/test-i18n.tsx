// Test-only: a translation instance holding this area's texts, independent of the app's loader.
import i18next from 'i18next';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { render, type RenderOptions } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import commonUi from '@web/i18n/zh-CN/common-ui.json';
import { zhCNResource } from '@web/i18n';

export const testI18n = i18next.createInstance();
void testI18n.use(initReactI18next).init({
  lng: 'zh-CN',
  resources: { 'zh-CN': { translation: commonUi } },
  interpolation: { escapeValue: false },
  initAsync: false,
});

function Wrapper({ children }: { children: ReactNode }) {
  return <I18nextProvider i18n={testI18n}>{children}</I18nextProvider>;
}

export function renderUi(ui: ReactElement, options?: Omit<RenderOptions, 'wrapper'>) {
  return render(ui, { wrapper: Wrapper, ...options });
}

/** Every text of the app, for pages and dialogs that draw on several areas. */
export const appTestI18n = i18next.createInstance();
void appTestI18n.use(initReactI18next).init({
  lng: 'zh-CN',
  resources: { 'zh-CN': { translation: zhCNResource } },
  interpolation: { escapeValue: false },
  initAsync: false,
});

import i18next from 'i18next';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useLabel } from './i18n-client';

function Label({ name }: { name: string }) {
  return <span data-testid="label">{useLabel(name)}</span>;
}

function renderWith(library: typeof i18next, name = 'common.download') {
  return render(
    <I18nextProvider i18n={library}>
      <Label name={name} />
    </I18nextProvider>,
  );
}

const RESOURCES = {
  'zh-CN': { translation: { common: { download: '下载', downloaded: '已下载' } } },
  'zh-TW': { translation: { common: { download: '下載' } } },
};

describe('useLabel', () => {
  afterEach(cleanup);

  it('shows the text of the current language and follows a change of language', async () => {
    const library = i18next.createInstance();
    await library.use(initReactI18next).init({ lng: 'zh-CN', resources: RESOURCES });
    const { rerender } = renderWith(library);
    expect(screen.getByTestId('label').textContent).toBe('下载');
    await act(() => library.changeLanguage('zh-TW'));
    expect(screen.getByTestId('label').textContent).toBe('下載');
    rerender(
      <I18nextProvider i18n={library}>
        <Label name="common.downloaded" />
      </I18nextProvider>,
    );
    // No text in this language and no fallback: the key, as the library shows it.
    expect(screen.getByTestId('label').textContent).toBe('common.downloaded');
  });

  it('shows the text once the library is set up after the first render', async () => {
    const library = i18next.createInstance();
    renderWith(library);
    expect(screen.getByTestId('label').textContent).not.toBe('下载');
    await act(() => library.use(initReactI18next).init({ lng: 'zh-CN', resources: RESOURCES }));
    expect(screen.getByTestId('label').textContent).toBe('下载');
  });
});

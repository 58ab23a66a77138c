import type { ReactElement } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateInfo } from '@infra/index';
import { modalStackAtom } from '@web/renderer/overlays';
import { AboutCard, ContactCard } from './about-section';
import { appTestI18n } from '@web/renderer/test-i18n';

const calls = vi.hoisted(() => ({
  check: vi.fn<() => Promise<UpdateInfo>>(),
  openExternal: vi.fn<(url: string) => void>(),
}));
vi.mock('@web/renderer/clients', () => ({
  SystemUtilClient: { checkUpdate: calls.check, openExternal: calls.openExternal },
}));

const i18n = appTestI18n;

const store = getDefaultStore();
const show = (view: ReactElement) => render(<I18nextProvider i18n={i18n}>{view}</I18nextProvider>);
const checkButton = () => screen.getByRole('button', { name: '检查更新' });

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  store.set(modalStackAtom, []);
});

describe('About card', () => {
  it('shows version, author and licence rows and opens its links only through the safe opener', () => {
    show(<AboutCard />);
    for (const label of ['当前版本', '作者', '开源协议', '官方网站', '源代码', '问题反馈'])
      expect(screen.getByText(label)).toBeTruthy();
    fireEvent.click(screen.getByText('github.com/tovrek/UlvoPlayer/issues'));
    expect(calls.openExternal).toHaveBeenCalledWith('https://github.com/tovrek/UlvoPlayer/issues');
  });

  it.each([
    [
      'a newer release opens the dialog',
      async () => ({ version: '1.0.0', update: { version: '1.2.0', changeLog: [], ready: false } }),
      null,
    ],
    ['no release says so', async () => ({ version: '1.0.0' }), '当前已是最新版本'],
    ['a failure says to try later', () => Promise.reject(new Error('offline')), '检查更新失败，请稍后重试'],
    [
      "the host's reason is shown as it is",
      () => Promise.reject('此构建尚未配置更新签名公钥，应用内更新暂不可用'),
      '此构建尚未配置更新签名公钥，应用内更新暂不可用',
    ],
  ])('manual check: %s', async (_name, answer, hint) => {
    calls.check.mockImplementation(answer as () => Promise<UpdateInfo>);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    show(<AboutCard />);
    await act(async () => fireEvent.click(checkButton()));
    expect(calls.check).toHaveBeenCalledOnce();
    if (hint) expect(screen.getByRole('status').textContent).toBe(hint);
    else
      expect(store.get(modalStackAtom)).toEqual([
        { name: 'UpdateModal', props: { updateInfo: { version: '1.2.0', changeLog: [], ready: false } } },
      ]);
  });
});

describe('contact card', () => {
  it('opens a profile through the safe opener', () => {
    show(<ContactCard />);
    fireEvent.click(screen.getByText('@tovrek'));
    expect(calls.openExternal).toHaveBeenCalledWith('https://github.com/tovrek');
  });
});

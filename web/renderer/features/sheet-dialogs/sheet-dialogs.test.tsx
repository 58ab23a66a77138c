import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { getDefaultStore } from 'jotai';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MusicItem, SheetMeta } from '@infra/music-sheet';
import { musicSheetClient, sheetListAtom } from '@web/renderer/clients';
import {
  ModalHost,
  modalStackAtom,
  openModal,
  registerModals,
  genericModals,
  toastsAtom,
} from '@web/renderer/overlays';
import { buildLocalSheetMenu, confirmDeleteSheet, sheetDialogModals } from './index';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

registerModals({ ...genericModals, ...sheetDialogModals });

const store = getDefaultStore();
const stack = () => store.get(modalStackAtom);
const toastTitles = () => store.get(toastsAtom).map((toast) => toast.title);
const track = (id: string): MusicItem => ({
  platform: 'fixture',
  id,
  title: `歌 ${id}`,
  artist: '甲',
  album: '乙',
});

function sheet(id: string, title: string, worksNum = 0): SheetMeta {
  return { id, title, worksNum, latestArtwork: null, artwork: null } as unknown as SheetMeta;
}

function showHost() {
  render(
    <I18nextProvider i18n={i18n}>
      <ModalHost />
    </I18nextProvider>,
  );
}

const field = () => screen.getByRole('dialog').querySelector('input')!;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

beforeEach(() => {
  store.set(sheetListAtom, [sheet('favorite', '默认收藏', 2), sheet('s1', '跑步', 5)]);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  act(() => {
    store.set(modalStackAtom, []);
    store.set(toastsAtom, []);
  });
});

describe('CreateSheetModal', () => {
  it('starts from the suggested name cut to 120 characters and is blocked while blank', () => {
    showHost();
    act(() => openModal('CreateSheetModal', { suggestedName: 'x'.repeat(130) }));
    expect(field().value).toBe('x'.repeat(120));
    type('   ');
    expect(button('创建').disabled).toBe(true);
  });

  it('creates once with the trimmed title on Enter, fills the new sheet and refuses to close meanwhile', async () => {
    let finish!: (value: SheetMeta) => void;
    const addSheet = vi
      .spyOn(musicSheetClient, 'addSheet')
      .mockReturnValue(new Promise<SheetMeta>((resolve) => (finish = resolve)));
    const addMusic = vi.spyOn(musicSheetClient, 'addMusicToSheet').mockImplementation(() => {});
    const items = [track('1')];
    showHost();
    act(() => openModal('CreateSheetModal', { initMusicItems: items }));
    type('  夜跑  ');
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(addSheet).toHaveBeenCalledTimes(1);
    expect(addSheet).toHaveBeenCalledWith('夜跑');
    expect(stack()).toHaveLength(1);

    await act(async () => finish(sheet('new', '夜跑')));
    expect(addMusic).toHaveBeenCalledWith(items, 'new');
    expect(stack()).toEqual([]);
  });

  it('stays open with a warning when the store refuses', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(musicSheetClient, 'addSheet').mockRejectedValue(new Error('disk full'));
    showHost();
    act(() => openModal('CreateSheetModal'));
    type('夜跑');
    await act(async () => fireEvent.click(button('创建')));
    expect(toastTitles()).toEqual(['创建歌单失败']);
    expect(stack()).toHaveLength(1);
    expect(button('创建').disabled).toBe(false);
  });
});

describe('RenameSheetModal', () => {
  it.each([
    ['its own title with extra spaces', '  跑步 ', true],
    ['a blank title', '   ', true],
    ['a new title', '晨跑', false],
  ])('with %s has confirm disabled=%s', (_case, text, disabled) => {
    showHost();
    act(() => openModal('RenameSheetModal', { sheetId: 's1', currentTitle: '跑步' }));
    type(text);
    expect(button('确认').disabled).toBe(disabled);
  });

  it('sets the trimmed title and closes; a failure keeps it open with a warning', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const update = vi
      .spyOn(musicSheetClient, 'updateSheet')
      .mockRejectedValueOnce(new Error('gone'))
      .mockResolvedValueOnce();
    showHost();
    act(() => openModal('RenameSheetModal', { sheetId: 's1', currentTitle: '跑步' }));
    type(' 晨跑 ');
    await act(async () => fireEvent.keyDown(field(), { key: 'Enter' }));
    expect(toastTitles()).toEqual(['重命名失败']);
    expect(stack()).toHaveLength(1);

    await act(async () => fireEvent.click(button('确认')));
    expect(update).toHaveBeenLastCalledWith('s1', { title: '晨跑' });
    expect(stack()).toEqual([]);
  });
});

describe('AddMusicToSheetModal', () => {
  it('lists the favourites as 我喜欢 and adds the items to the chosen sheet under its shown title', () => {
    const add = vi.spyOn(musicSheetClient, 'addMusicToSheet').mockImplementation(() => {});
    const items = [track('1'), track('2')];
    showHost();
    act(() => openModal('AddMusicToSheetModal', { musicItems: items }));
    expect(screen.getByText('已选 2 首')).toBeTruthy();
    expect(screen.queryByText('默认收藏')).toBeNull();
    fireEvent.click(screen.getByText('我喜欢'));
    expect(add).toHaveBeenCalledWith(items, 'favorite');
    expect(toastTitles()).toEqual(['已添加到「我喜欢」']);
    expect(stack()).toEqual([]);
  });

  it('hands the items and the suggested name on to a new sheet', () => {
    const items = [track('1')];
    showHost();
    act(() => openModal('AddMusicToSheetModal', { musicItems: items, suggestedName: '导入的歌单' }));
    fireEvent.click(screen.getByText('新建歌单'));
    expect(stack()).toEqual([
      { name: 'CreateSheetModal', props: { initMusicItems: items, suggestedName: '导入的歌单' } },
    ]);
    expect(field().value).toBe('导入的歌单');
  });
});

describe('confirmDeleteSheet', () => {
  it('removes the sheet only once the user confirms', async () => {
    const remove = vi.spyOn(musicSheetClient, 'removeSheet').mockResolvedValue();
    showHost();
    act(() => confirmDeleteSheet('s1', '跑步', i18n.t));
    expect(remove).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(button('确认')));
    expect(remove).toHaveBeenCalledWith('s1');
    expect(stack()).toEqual([]);
  });
});

describe('LocalSheetMenu', () => {
  it('renames with the current title and deletes after a confirmation', async () => {
    const remove = vi.spyOn(musicSheetClient, 'removeSheet').mockResolvedValue();
    const items = buildLocalSheetMenu({ sheetId: 's1', sheetTitle: '跑步' }, i18n.t);
    const action = (id: string) => items.find((item) => item.id === id) as { onClick: () => void };
    showHost();
    act(() => action('rename').onClick());
    expect(field().value).toBe('跑步');
    act(() => store.set(modalStackAtom, []));

    act(() => action('delete').onClick());
    expect(screen.getByText('删除歌单: 跑步?')).toBeTruthy();
    await act(async () => fireEvent.click(button('确认')));
    expect(remove).toHaveBeenCalledWith('s1');
  });
});

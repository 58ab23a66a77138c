import { afterEach, describe, expect, it, vi } from 'vitest';
import { RequestStatus } from '@web/renderer/components';
import { delegateLabels, onePerCatalogue, searchableByType, supporting } from './plugin-lists';
import { SearchStore, type SearchAnswer, type SearchCall } from './search-store';
import { reorderAfterDrop } from './sheet-order';
import type { BrowseDelegate } from './sources';

afterEach(() => vi.restoreAllMocks());

function answers(pages: Record<number, SearchAnswer | Error>): SearchCall & { pages: number[] } {
  const asked: number[] = [];
  const call = (async (_hash: string, _query: string, page: number): Promise<SearchAnswer> => {
    asked.push(page);
    const answer = pages[page];
    if (answer instanceof Error) throw answer;
    return answer ?? { isEnd: true, data: [] };
  }) as unknown as SearchCall & { pages: number[] };
  call.pages = asked;
  return call;
}

describe('search store', () => {
  it('keeps asking while pages come back empty but not final, at most three more', async () => {
    const store = new SearchStore();
    store.reset('q');
    const empty = { isEnd: false, data: [] };
    const call = answers({ 1: empty, 2: empty, 3: empty, 4: empty, 5: { data: ['x'] } });
    await store.search(call, 'q', 'music', 'h');
    expect(call.pages).toEqual([1, 2, 3, 4]);
    expect(store.entry('music', 'h')).toMatchObject({ page: 4, isEnd: false, status: RequestStatus.Done });
  });

  it('stops advancing at the first page that brings items and appends later pages', async () => {
    const store = new SearchStore();
    store.reset('q');
    const call = answers({
      1: { isEnd: false, data: [] },
      2: { isEnd: false, data: ['a'] },
      3: { data: ['b'] },
    });
    await store.search(call, 'q', 'music', 'h');
    expect(call.pages).toEqual([1, 2]);
    await store.loadMore(call, 'music', 'h');
    expect(store.entry('music', 'h')).toMatchObject({ data: ['a', 'b'], isEnd: true, page: 3 });
    await store.loadMore(call, 'music', 'h');
    expect(call.pages).toEqual([1, 2, 3]); // at the end nothing more is asked
  });

  it.each([
    ['汽水音乐需要登录', '汽水音乐需要登录'],
    ['socket hang up', undefined],
  ])('a failure "%s" shows %s to the user', async (message, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = new SearchStore();
    store.reset('q');
    await store.search(answers({ 1: new Error(message) }), 'q', 'music', 'h');
    expect(store.entry('music', 'h')).toMatchObject({ status: RequestStatus.Error, errorMessage: shown });
  });

  it('drops the answer of a query that was replaced while it was on its way', async () => {
    const store = new SearchStore();
    store.reset('old');
    let release!: (answer: SearchAnswer) => void;
    const slow: SearchCall = () => new Promise((resolve) => (release = resolve));
    const pending = store.search(slow, 'old', 'music', 'h');
    store.reset('new');
    await store.search(answers({ 1: { data: ['new hit'] } }), 'new', 'music', 'h');
    release({ data: ['old hit'] });
    await pending;
    expect(store.entry('music', 'h').data).toEqual(['new hit']);
  });

  it('ignores a blank query or a missing source', async () => {
    const store = new SearchStore();
    const call = answers({});
    await store.search(call, '  ', 'music', 'h');
    await store.search(call, 'q', 'music', undefined);
    expect(call.pages).toEqual([]);
  });
});

const d = (hash: string, extra: Partial<BrowseDelegate> = {}): BrowseDelegate => ({
  hash,
  platform: hash,
  supportedMethod: ['search', 'getTopLists'],
  ...extra,
});

describe('plugin lists', () => {
  it('keeps enabled delegates that offer the method, in the user order with unordered ones last', () => {
    const list = [d('a'), d('b'), d('c', { supportedMethod: ['search'] }), d('off')];
    const meta = { b: { order: 0 }, a: { order: 1 }, off: { enabled: false } };
    expect(supporting(list, meta, 'getTopLists').map((x) => x.hash)).toEqual(['b', 'a']);
  });

  it('shows a catalogue once, letting the active script take the first place', () => {
    const list = [
      d('s1:tx', { lxSourceKey: 'tx', sourceHash: 's1' }),
      d('s1:kg', { lxSourceKey: 'kg', sourceHash: 's1' }),
      d('s2:tx', { lxSourceKey: ' TX ', sourceHash: 's2' }),
    ];
    expect(onePerCatalogue(list, {}, 'getTopLists', 's2').map((x) => x.hash)).toEqual(['s2:tx', 's1:kg']);
    expect(onePerCatalogue(list, {}, 'getTopLists', 's1').map((x) => x.hash)).toEqual(['s1:tx', 's1:kg']);
  });

  it('narrows searchable delegates by the types they declare', () => {
    const list = [
      d('all'),
      d('music', { supportedSearchType: ['music'] }),
      d('none', { supportedMethod: [] }),
    ];
    expect(searchableByType(list, {}, 'album').map((x) => x.hash)).toEqual(['all']);
    expect(searchableByType(list, {}, 'music').map((x) => x.hash)).toEqual(['all', 'music']);
  });

  it('names the script beside a catalogue that two scripts offer', () => {
    const list = [
      d('a:wy', { platform: 'wy', sourceName: '六音' }),
      d('a:kw', { platform: 'kw', sourceName: '六音' }),
      d('b:wy', { platform: 'wy', sourceName: ' 聚合 ' }),
      d('c:wy', { platform: 'wy' }),
    ];
    expect([...delegateLabels(list).values()]).toEqual([
      '六音 · 网易云音乐',
      '酷我音乐',
      '聚合 · 网易云音乐',
      '网易云音乐',
    ]);
  });
});

describe('own sheet reordering', () => {
  const list = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
  it.each([
    ['rows from above land after the target', [0, 2], 5, ['b', 'd', 'e', 'f', 'a', 'c', 'g', 'h']],
    ['rows from below land before the target', [6, 7], 1, ['a', 'g', 'h', 'b', 'c', 'd', 'e', 'f']],
    ['rows from both sides land after the target', [1, 6], 3, ['a', 'c', 'd', 'b', 'g', 'e', 'f', 'h']],
    ['a target among the moved rows keeps its index', [2, 3, 7], 3, ['a', 'b', 'e', 'c', 'd', 'h', 'f', 'g']],
  ])('%s', (_name, moved, target, expected) => {
    expect(reorderAfterDrop(list, moved, target)).toEqual(expected);
  });
});

// Answers below are synthetic, written from the documented field lists of each request.
import { describe, expect, it } from 'vitest';
import { LxRuntimeError } from '../failure';
import { fakeHttp, respond } from './fake-http';
import type { AdapterRequest } from './http';
import { SODA_TEXTS, createSodaAdapter, createSodaSession, sodaImage } from './soda';
import type { SodaClient } from './soda-hosts';

const P = 'src-qs';
const CLIENT: SodaClient = {
  openHost: 'open.test',
  searchHost: 'search.test',
  imageHost: 'img.test',
  userAgent: 'SodaTest/1.0',
  params: { aid: 1, app_name: 'test' },
};
const TOKEN = 'open.test/api/luna/v1/platform/client/token/get/';
const SEARCH = 'search.test/api/luna/v1/platform/search/';

function track(id: string, extra: Record<string, unknown> = {}) {
  return {
    entity: {
      track: {
        base_info: { id, name: `歌${id}`, duration_ms: 215400, ...extra },
        related_info: {
          artist_links: [{ name: '甲' }, { name: '乙' }],
          album_link: { name: '专辑', url_cover: { uri: 'u1', template_prefix: 'tpl' } },
        },
      },
    },
  };
}

function searchAnswer(tracks: unknown[], more: { has_more?: boolean; next_cursor?: unknown } = {}) {
  return {
    err_no: 0,
    data: {
      result_groups: [
        { id: 'others', data: [] },
        { id: 'tracks', data: tracks, ...more },
      ],
    },
  };
}

function tokenRoute(values: string[] = ['t1', 't2', 't3']) {
  let next = 0;
  return () => ({
    err_no: 0,
    data: { client_token: values[next++], expires_time: Math.floor(Date.now() / 1000) + 7200 },
  });
}

const bodyOf = (request: AdapterRequest) =>
  request.body as { q: string; cursor: string; search_id: string; from_search_id: string };

describe('Soda Music search', () => {
  it('says it is unavailable when the client parameters are not configured', async () => {
    const fake = fakeHttp({});
    await expect(createSodaAdapter(fake.http).search.music!('x', 1, P)).rejects.toThrow(
      SODA_TEXTS.unconfigured,
    );
    expect(fake.requests).toEqual([]);
  });

  it('gets a client token once, then pages by cursor within one search id', async () => {
    const pages = [
      searchAnswer([track('1'), track('2')], { has_more: true, next_cursor: 'c2' }),
      searchAnswer([track('3')], { has_more: false }),
    ];
    let call = 0;
    const fake = fakeHttp({ [TOKEN]: tokenRoute(), [SEARCH]: () => pages[Math.min(call++, 1)] });
    const adapter = createSodaAdapter(fake.http, CLIENT);

    await expect(adapter.search.music!('晴天', 2, P)).rejects.toThrow(SODA_TEXTS.pageExpired);
    const first = await adapter.search.music!('晴天', 1, P);
    const second = await adapter.search.music!('晴天', 2, P);

    expect(first.isEnd).toBe(false);
    expect(first.data[0]).toMatchObject({
      id: '1',
      songmid: '1',
      title: '歌1',
      artist: '甲、乙',
      album: '专辑',
      duration: 215,
      artwork: 'https://img.test/img/u1~tpl-resize:960:960.png',
    });
    expect(second).toMatchObject({ isEnd: true, data: [{ id: '3' }] });

    const searches = fake.requests.filter((r) => r.url.includes('/search/'));
    expect(searches.map((r) => bodyOf(r).cursor)).toEqual(['0', 'c2']);
    expect(bodyOf(searches[1]!).search_id).toBe(bodyOf(searches[0]!).search_id);
    expect(bodyOf(searches[0]!).from_search_id).toBe(bodyOf(searches[0]!).search_id);
    expect(searches[0]!.headers).toMatchObject({ 'access-token': 't1', 'User-Agent': 'SodaTest/1.0' });
    expect(searches[0]!.timeout).toBe(30000);
    expect(fake.requests.filter((r) => r.url.includes('/token/'))).toHaveLength(1);

    const query = new URL(searches[0]!.url).searchParams;
    expect(query.get('device_id')).toMatch(/^[1-9]\d{18}$/);
    expect(query.get('vehicle_id')).toBe(`qishui-${query.get('device_id')}`);
    expect(query.get('aid')).toBe('1');
    expect(Number(query.get('_nonce'))).toBeLessThan(65536);

    await adapter.search.music!('晴天', 1, P);
    expect(bodyOf(fake.requests.at(-1)!).search_id).not.toBe(bodyOf(searches[0]!).search_id);
  });

  it('drops an expired token and retries once with a new one', async () => {
    let call = 0;
    const fake = fakeHttp({
      [TOKEN]: tokenRoute(),
      [SEARCH]: () => (call++ === 0 ? { err_no: 28001008 } : searchAnswer([track('1')])),
    });
    const result = await createSodaAdapter(fake.http, CLIENT).search.music!('x', 1, P);
    expect(result.data).toHaveLength(1);
    const tokens = fake.requests
      .filter((r) => r.url.includes('/search/'))
      .map((r) => r.headers?.['access-token']);
    expect(tokens).toEqual(['t1', 't2']);
  });

  it.each([
    ['search', { [TOKEN]: tokenRoute(), [SEARCH]: { err_no: 0, data: { error_code: 1004 } } }],
    ['token', { [TOKEN]: { err_no: 1004 } }],
  ])('fails with the service code of the %s answer carried on the error', async (_case, routes) => {
    const fake = fakeHttp(routes);
    const error = await createSodaAdapter(fake.http, CLIENT).search.music!('x', 1, P).catch(
      (e: unknown) => e,
    );
    expect(error).toMatchObject({ message: '汽水搜索服务暂不可用（错误码 1004），请稍后重试', code: 1004 });
  });

  it.each([
    ['a failing status', respond(502, ''), '汽水搜索请求失败（HTTP 502），请稍后重试'],
    ['an empty body', '', SODA_TEXTS.emptyBody],
    ['codes that are no numbers', { err_no: '0' }, SODA_TEXTS.badCodes],
    ['no result list', { err_no: 0, data: {} }, SODA_TEXTS.noResults],
    [
      'a malformed track group',
      { err_no: 0, data: { result_groups: [{ id: 'tracks', data: {} }] } },
      SODA_TEXTS.badGroup,
    ],
    ['a track without name', searchAnswer([track('1', { name: '' })]), SODA_TEXTS.badTrack],
    [
      'a next cursor equal to the current one',
      searchAnswer([track('1')], { has_more: true, next_cursor: '0' }),
      SODA_TEXTS.badCursor,
    ],
    ['a missing next cursor', searchAnswer([track('1')], { has_more: true }), SODA_TEXTS.badCursor],
  ])('fails on %s', async (_case, answer, message) => {
    const fake = fakeHttp({ [TOKEN]: tokenRoute(), [SEARCH]: answer });
    await expect(createSodaAdapter(fake.http, CLIENT).search.music!('x', 1, P)).rejects.toThrow(message);
  });

  it.each([
    ['timeout', SODA_TEXTS.timeout],
    ['network', SODA_TEXTS.transport],
  ] as const)('names a %s transport failure and keeps its code', async (code, message) => {
    const fake = fakeHttp({
      [TOKEN]: tokenRoute(),
      [SEARCH]: () => {
        throw new LxRuntimeError(code);
      },
    });
    const error = await createSodaAdapter(fake.http, CLIENT).search.music!('x', 1, P).catch(
      (e: unknown) => e,
    );
    expect(error).toMatchObject({ message, failure: { code } });
  });

  it('does not cache a failed token fetch', async () => {
    let call = 0;
    const fake = fakeHttp({
      [TOKEN]: () =>
        call++ === 0
          ? { err_no: 0, data: { client_token: '' } }
          : { err_no: 0, data: { client_token: 'ok' } },
      [SEARCH]: searchAnswer([]),
    });
    const adapter = createSodaAdapter(fake.http, CLIENT);
    await expect(adapter.search.music!('x', 1, P)).rejects.toThrow(SODA_TEXTS.tokenFailed);
    expect(await adapter.search.music!('x', 1, P)).toEqual({ isEnd: true, data: [] });
  });

  it.each([0, 1.5, '2', Number.MAX_SAFE_INTEGER + 1])('refuses page %s', async (page) => {
    const fake = fakeHttp({});
    await expect(createSodaAdapter(fake.http, CLIENT).search.music!('x', page, P)).rejects.toThrow(
      SODA_TEXTS.badPage,
    );
  });

  it.each([
    ['https://a/b.png', 'https://a/b.png'],
    [{ uri: 'u', template_prefix: 't' }, 'https://img.test/img/u~t-resize:960:960.png'],
    [{ uri: 'u', urls: ['https://cdn/'] }, 'https://cdn/u'],
    [{ uri: 'u', urls: ['https://cdn/u~x.png'] }, 'https://cdn/u~x.png'],
    [{}, undefined],
  ])('writes cover %j as %s', (value, expected) => {
    expect(sodaImage(value, 'img.test')).toBe(expected);
  });
});

describe('Soda Music session', () => {
  it('keeps token and cursors across adapter sets that share a session', async () => {
    const fake = fakeHttp({
      [TOKEN]: tokenRoute(),
      [SEARCH]: (request: AdapterRequest) =>
        searchAnswer([track('1')], { has_more: true, next_cursor: `after-${bodyOf(request).cursor}` }),
    });
    const session = createSodaSession();
    await createSodaAdapter(fake.http, CLIENT, session).search.music!('x', 1, P);
    await createSodaAdapter(fake.http, CLIENT, session).search.music!('x', 2, P);
    expect(fake.requests.filter((r) => r.url.includes('/token/'))).toHaveLength(1);
    expect(fake.requests.filter((r) => r.url.includes('/search/')).map((r) => bodyOf(r).cursor)).toEqual([
      '0',
      'after-0',
    ]);
  });
});

// Attaches the built-in platform adapters to the worker's adapter table. Each call gets its own
// adapter around the worker's HTTP, bound to the call that was running when it started, so that
// every request of the call (also those after the adapter's own waits) keeps the call's budget
// and ends with it. What must outlive a call (the Soda Music session) is kept per worker.
import {
  BUILTIN_SOURCE_KEYS,
  builtinSearchTypes,
  createBuiltinAdapter,
  createBuiltinAdapterState,
  type AdapterHttp as PlatformHttp,
  type BuiltinAdapterState,
  type BuiltinSourceKey,
  type PlatformAdapter,
} from '../adapters';
import type { AdapterEnv, AdapterHttp, BuiltinAdapter } from './builtin-adapters';

function platformHttp(http: AdapterHttp): PlatformHttp {
  // Kept from the adapter's synchronous start; without one, each request finds its calls itself.
  const context = http.currentContext() ?? undefined;
  return (request) => {
    const options = {
      headers: request.headers,
      timeout: request.timeout,
      responseType: request.responseType,
      ...(request.form ? { form: request.form } : {}),
      ...(request.followRedirects !== undefined ? { followRedirects: request.followRedirects } : {}),
    };
    return request.method === 'GET'
      ? http.get(request.url, options, context)
      : http.post(request.url, request.body, options, context);
  };
}

/** Arguments come from the host as data; anything that is not an object counts as an empty one. */
function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function attach(key: BuiltinSourceKey, state: BuiltinAdapterState): BuiltinAdapter {
  const make = (env: AdapterEnv): PlatformAdapter => createBuiltinAdapter(key, platformHttp(env.http), state);
  const shape = createBuiltinAdapter(key, () => Promise.reject(new Error('unused')), state);
  const entry: BuiltinAdapter = {
    search: Object.fromEntries(
      builtinSearchTypes(shape).map((type) => [
        type,
        (env: AdapterEnv, query: unknown, page: unknown) =>
          make(env).search[type]!(text(query), page, env.platform),
      ]),
    ),
  };
  const methods: Omit<BuiltinAdapter, 'search'> = {
    getLyric: (env, info) => make(env).getLyric!(record(info)),
    getMusicInfo: (env, info) => make(env).getMusicInfo!(record(info), env.platform),
    importMusicSheet: (env, source) => make(env).importMusicSheet!(text(source), env.platform),
    getAlbumInfo: (env, album, page) => make(env).getAlbumInfo!(record(album), page, env.platform),
    getArtistWorks: (env, artist, page, type) =>
      make(env).getArtistWorks!(record(artist), page, type, env.platform),
    getTopLists: (env) => make(env).getTopLists!(env.platform),
    getTopListDetail: (env, item, page) => make(env).getTopListDetail!(record(item), page, env.platform),
    getRecommendSheetTags: (env) => make(env).getRecommendSheetTags!(env.platform),
    getRecommendSheetsByTag: (env, tag, page) =>
      make(env).getRecommendSheetsByTag!(record(tag), page, env.platform),
    getMusicSheetInfo: (env, sheet, page) => make(env).getMusicSheetInfo!(record(sheet), page, env.platform),
    resolveMediaSource: (env, info, quality) =>
      make(env).resolveMediaSource!(env.sourceKey, record(info), quality),
  };
  for (const [name, method] of Object.entries(methods)) {
    if (shape[name as keyof PlatformAdapter]) Object.assign(entry, { [name]: method });
  }
  return entry;
}

/** The adapter table of one worker. */
export function platformAdapterTable(state = createBuiltinAdapterState()): Record<string, BuiltinAdapter> {
  return Object.fromEntries(BUILTIN_SOURCE_KEYS.map((key) => [key, attach(key, state)]));
}

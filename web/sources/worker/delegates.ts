// The delegates of a script: one per music source it announces, with getMediaSource asking the
// script's request handlers and every other method coming from the built-in adapter of its key.
import { LxRuntimeError } from '../failure';
import {
  builtinAdapters,
  type AdapterEnv,
  type AdapterHttp,
  type AdapterRequestOptions,
} from './builtin-adapters';
import { HandlerAbort, type CallContext, type CallScope } from './call-scope';
import { sourceDisplayName, type ScriptHeader } from './header';
import {
  LX_QUALITIES,
  isPlayableUrl,
  normalizeHandlerResult,
  rewriteSourceUrl,
  toLxMusicInfo,
  toLxQuality,
} from './music-info';
import type { DelegateRecord, HttpResult } from './protocol';
import type { RequestFields, ScriptHttp } from './script-http';

// The adapter methods a delegate may carry besides getMediaSource, in the order they are listed.
const ADAPTER_METHODS = [
  'search',
  'getLyric',
  'getMusicInfo',
  'importMusicSheet',
  'getAlbumInfo',
  'getArtistWorks',
  'getTopLists',
  'getTopListDetail',
  'getRecommendSheetTags',
  'getRecommendSheetsByTag',
  'getMusicSheetInfo',
] as const;

const SEARCH_TYPE_ORDER = ['music', 'album', 'artist', 'sheet', 'lyric'];

export type RequestHandler = (request: unknown) => unknown;
export type Delegate = Omit<DelegateRecord, 'supportedMethod'> & Record<string, unknown>;

export interface SourceEntry {
  name?: unknown;
  type?: unknown;
  actions?: unknown;
  qualitys?: unknown;
}

/** What the delegates need of the loaded script: its handlers and its update address. */
export interface ScriptSide {
  handlers: RequestHandler[];
  updateUrl: string | undefined;
}

function withParams(url: string, params: Record<string, unknown> | undefined): string {
  if (!params) return url;
  const query = Object.entries(params)
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`)
    .join('&');
  if (!query) return url;
  return url + (url.includes('?') ? '&' : '?') + query;
}

export class DelegateFactory {
  constructor(
    private readonly scope: CallScope,
    private readonly http: ScriptHttp,
  ) {}

  build(key: string, source: SourceEntry, header: ScriptHeader, code: string, script: ScriptSide): Delegate {
    const name = typeof source.name === 'string' && source.name ? source.name : header.name || '洛雪音源';
    const platform = `${name}-${key}`;
    const adapter = builtinAdapters[key];
    const delegate: Delegate = {
      platform,
      lxSourceKey: key,
      sourceName: sourceDisplayName(code),
      version: header.version,
      author: header.author,
      description: header.description,
      defaultSearchType: 'music',
      supportedSearchType: adapter?.search ? SEARCH_TYPE_ORDER.filter((type) => adapter.search?.[type]) : [],
      _path: '',
      hash: '',
      path: '',
    };
    if (Array.isArray(source.qualitys)) {
      const offered = source.qualitys;
      delegate.lxQualities = LX_QUALITIES.filter((quality) => offered.includes(quality));
    }
    if (script.updateUrl) delegate.srcUrl = script.updateUrl;
    const env: AdapterEnv = { http: this.adapterHttp(), platform, sourceKey: key };
    delegate.getMediaSource = (item: unknown, quality: unknown) =>
      this.getMediaSource(delegate, script, env, item, quality);
    if (adapter) {
      for (const method of ADAPTER_METHODS) {
        if (method === 'search') {
          if (!adapter.search) continue;
          delegate.search = (query: unknown, page: unknown, type: unknown) => {
            const run = adapter.search?.[String(type ?? 'music')];
            return run ? run(env, query, page, type) : { isEnd: true, data: [] };
          };
          continue;
        }
        const run = adapter[method];
        if (!run) continue;
        delegate[method] = (...args: unknown[]) => {
          if (method === 'getLyric') return run(env, toLxMusicInfo(args[0], key));
          if (method === 'getMusicInfo') return run(env, toLxMusicInfo(args[0], key), platform);
          if (method === 'getRecommendSheetsByTag') return run(env, args[0], args[1] ?? 1);
          return run(env, ...args);
        };
      }
    }
    return delegate;
  }

  private adapterHttp(): AdapterHttp {
    const send = (
      method: string,
      url: string,
      fields: RequestFields,
      options: AdapterRequestOptions | undefined,
      context?: CallContext | null,
    ) =>
      this.http
        .request(method, withParams(url, options?.params), fields, context)
        .promise.then((result: HttpResult) => ({
          status: result.status,
          headers: result.headers,
          data: result.data,
        }));
    return {
      get: (url, options, context) =>
        send('GET', url, adapterFields(options), options, context as CallContext | null | undefined),
      post: (url, body, options, context) =>
        send(
          'POST',
          url,
          { ...adapterFields(options), body },
          options,
          context as CallContext | null | undefined,
        ),
      currentContext: () => this.scope.owner(),
    };
  }

  private async getMediaSource(
    delegate: Delegate,
    script: ScriptSide,
    env: AdapterEnv,
    item: unknown,
    qualityKey: unknown,
  ): Promise<unknown> {
    const call = this.scope.context;
    const quality = toLxQuality(qualityKey);
    if (delegate.lxQualities && !delegate.lxQualities.includes(quality)) return null;
    const key = delegate.lxSourceKey;
    const musicInfo = toLxMusicInfo(item, key);
    const resolver = builtinAdapters[key]?.resolveMediaSource;
    if (resolver) {
      const resolved = normalizeHandlerResult(await resolver(env, musicInfo, quality));
      if (resolved && isPlayableUrl(resolved.url)) return { ...resolved, quality: qualityKey };
    }
    const request = { source: key, action: 'musicUrl', info: { musicInfo, type: quality } };
    for (const handler of script.handlers) {
      const answer = normalizeHandlerResult(await this.runHandler(handler, request, call));
      if (!answer) continue;
      if (!isPlayableUrl(answer.url)) throw new LxRuntimeError('invalid-url');
      return {
        url: rewriteSourceUrl(answer.url, key),
        headers: answer.headers,
        userAgent: answer.userAgent,
        quality: qualityKey,
      };
    }
    return null;
  }

  private async runHandler(
    handler: RequestHandler,
    request: unknown,
    call: CallContext | null,
  ): Promise<unknown> {
    const abort = new HandlerAbort();
    if (call) call.handlerAbort = abort;
    try {
      const result = this.scope.run(call, abort, () => handler(request));
      return await Promise.race([Promise.resolve(result), abort.lost]);
    } finally {
      abort.settle();
      if (call?.handlerAbort === abort) call.handlerAbort = null;
    }
  }
}

export function servesMusicUrl(key: string, source: SourceEntry | undefined): boolean {
  if (key === 'local') return false;
  if (source?.type !== undefined && source.type !== 'music') return false;
  if (
    source?.actions !== undefined &&
    !(Array.isArray(source.actions) && source.actions.includes('musicUrl'))
  )
    return false;
  return true;
}

export function serializeDelegate(delegate: Delegate): DelegateRecord {
  const record: Record<string, unknown> = {};
  const methods: string[] = [];
  for (const [name, value] of Object.entries(delegate)) {
    if (typeof value === 'function') methods.push(name);
    else if (value !== undefined) record[name] = JSON.parse(JSON.stringify(value)) as unknown;
  }
  record.supportedMethod = ['getMediaSource', ...ADAPTER_METHODS].filter((name) => methods.includes(name));
  return record as unknown as DelegateRecord;
}

function adapterFields(options: AdapterRequestOptions | undefined): RequestFields {
  const fields: RequestFields = {
    headers: options?.headers,
    timeout: options?.timeout,
    responseType: options?.responseType,
  };
  if (options?.form !== undefined) fields.form = options.form;
  if (options?.followRedirects !== undefined) fields.followRedirects = options.followRedirects;
  return fields;
}

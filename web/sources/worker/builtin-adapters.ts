// Where the built-in platform adapters attach: one entry per LX source key. A delegate offers a
// method besides getMediaSource only when the adapter of its key has it.
import type { LxFailure } from '../failure';

export interface AdapterResponse {
  status: number;
  headers: Record<string, string>;
  data: unknown;
}

export interface AdapterRequestOptions {
  params?: Record<string, unknown>;
  headers?: Record<string, string>;
  timeout?: number;
  responseType?: string;
  /** Fields of a URL-encoded form. */
  form?: Record<string, unknown>;
  /** False asks for the redirect answer itself, its "location" header included. */
  followRedirects?: boolean;
}

/** The call an adapter request belongs to, for requests started after an asynchronous wait. */
export interface AdapterCallContext {
  readonly id: string;
  readonly deadline: number;
  cancelled: boolean;
  httpFailure: LxFailure | null;
}

/** The HTTP an adapter gets: through the worker host like every script request. */
export interface AdapterHttp {
  get(
    url: string,
    options?: AdapterRequestOptions,
    context?: AdapterCallContext | null,
  ): Promise<AdapterResponse>;
  post(
    url: string,
    body: unknown,
    options?: AdapterRequestOptions,
    context?: AdapterCallContext | null,
  ): Promise<AdapterResponse>;
  /** The call running synchronously right now; adapters keep it across their own waits. */
  currentContext(): AdapterCallContext | null;
}

/** What every adapter method receives besides its own arguments. */
export interface AdapterEnv {
  http: AdapterHttp;
  platform: string;
  sourceKey: string;
}

type AdapterMethod = (env: AdapterEnv, ...args: unknown[]) => unknown;

export interface BuiltinAdapter {
  /** Search per search type ("music", "album", "artist", "sheet", "lyric"), in this order of types. */
  search?: Partial<Record<string, AdapterMethod>>;
  getLyric?: AdapterMethod;
  getMusicInfo?: AdapterMethod;
  importMusicSheet?: AdapterMethod;
  getAlbumInfo?: AdapterMethod;
  getArtistWorks?: AdapterMethod;
  getTopLists?: AdapterMethod;
  getTopListDetail?: AdapterMethod;
  getRecommendSheetTags?: AdapterMethod;
  getRecommendSheetsByTag?: AdapterMethod;
  getMusicSheetInfo?: AdapterMethod;
  /** A playable address found without asking the script, tried before its handlers. */
  resolveMediaSource?: (
    env: AdapterEnv,
    musicInfo: Record<string, unknown>,
    quality: string,
  ) => Promise<unknown>;
}

/** The adapters by LX source key; filled by the adapters module when it is built in. */
export const builtinAdapters: Record<string, BuiltinAdapter> = {};

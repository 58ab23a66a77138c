// Where a track's lyric comes from, first hit wins: a lyric tied to it before, its own text, a
// file beside its audio file, its own source, its lyric address, and last a match on other sources.
import { toLxFailure, withTimeout } from '../failure';
import { findAcrossPlugins } from './matching';
import { pathStem } from './match-text';
import type { CallPluginMethod, LyricResult, MusicItemLike } from './types';

type Item = Record<string, unknown>;

const FETCH_LIMIT_MS = 5000;
const LYRIC_EXTENSIONS = ['.lrc', '.LRC', '.txt'];

export interface AssociatedLyric {
  musicItem?: Item;
  rawLrc?: string;
  translation?: string;
}

export interface LyricContext {
  callPluginMethod: CallPluginMethod;
  getDownloadData(platform: string, id: string): Promise<{ path?: string } | null> | { path?: string } | null;
  getAssociatedLyric(platform: string, id: string): Promise<AssociatedLyric | null> | AssociatedLyric | null;
  setMeta(platform: string, id: string, patch: Record<string, unknown>): Promise<void> | void;
  getRawMusicItem(platform: string, id: string): Promise<Item | null> | Item | null;
  listLyricSearchPlugins(): readonly { platform: string }[];
  isAutoMatchEnabled(): Promise<boolean> | boolean;
  fileExists(path: string): Promise<boolean>;
  readTextFile(path: string): Promise<string | null>;
  httpGetText(url: string, timeoutMs: number): Promise<string | null>;
  fetchText(url: string, timeoutMs: number): Promise<string | null>;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

async function quiet<T>(work: () => Promise<T> | T): Promise<T | null> {
  try {
    return await work();
  } catch {
    return null;
  }
}

/** A lyric and translation as stored: the translation stands in for a missing lyric. */
function lyricPair(answer: unknown): { rawLrc: string; translation?: string } | null {
  const record = (answer ?? {}) as Item;
  const lyric = text(record.rawLrc);
  const translation = text(record.translation);
  if (lyric) return translation ? { rawLrc: lyric, translation } : { rawLrc: lyric };
  return translation ? { rawLrc: translation } : null;
}

function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut + 1);
}

async function audioPath(item: MusicItemLike, platform: string, id: string, context: LyricContext) {
  const download = await quiet(() => context.getDownloadData(platform, id));
  if (text(download?.path)) return download?.path as string;
  if (text(item.localPath)) return item.localPath as string;
  const raw = await quiet(() => context.getRawMusicItem(platform, id));
  return text(raw?.localPath);
}

/**
 * Only a downloaded copy or a track of the local source may lead to a file on disk: a path that
 * an outside source put into its item must not make us read the user's files.
 */
function mayReadLocalFiles(item: MusicItemLike, fromDownload: boolean): boolean {
  return fromDownload || item.platform === '本地';
}

async function besideAudioFile(
  path: string,
  context: LyricContext,
): Promise<{ found?: LyricResult; translation?: string }> {
  const base = folderOf(path) + pathStem(path);
  let translation: string | undefined;
  for (const extension of LYRIC_EXTENSIONS) {
    const file = base + extension;
    if (!(await quiet(() => context.fileExists(file)))) continue;
    const lyric = await quiet(() => context.readTextFile(file));
    const trFile = `${base}-tr${extension}`;
    if (await quiet(() => context.fileExists(trFile))) {
      translation = text(await quiet(() => context.readTextFile(trFile))) ?? translation;
    }
    if (text(lyric)) return { found: { rawLrc: lyric as string, translation, lrc: file }, translation };
  }
  return { translation };
}

export async function fetchLyricText(url: string, context: LyricContext): Promise<string | null> {
  try {
    const viaHost = await withTimeout(context.httpGetText(url, FETCH_LIMIT_MS), FETCH_LIMIT_MS);
    if (typeof viaHost === 'string') return viaHost;
  } catch (error) {
    // The address is the script's, and the host refused it as one scripts may not reach: the
    // window's own fetch, which no such rule holds, must not reach it either.
    if (toLxFailure(error, 'network').code === 'private-address') return null;
  }
  const direct = await quiet(() => withTimeout(context.fetchText(url, FETCH_LIMIT_MS), FETCH_LIMIT_MS));
  return typeof direct === 'string' ? direct : null;
}

export async function resolveLyric(
  { musicItem }: { musicItem: MusicItemLike },
  context: LyricContext,
): Promise<LyricResult | null> {
  const platform = String(musicItem.platform ?? '');
  const id = String(musicItem.id ?? '');
  const call = context.callPluginMethod;

  const stored = await quiet(() => context.getAssociatedLyric(platform, id));
  if (stored) {
    if (text(stored.rawLrc)) return { rawLrc: stored.rawLrc as string, translation: stored.translation };
    const source = stored.musicItem;
    if (source && !(String(source.platform) === platform && String(source.id) === id)) {
      const pair = lyricPair(
        await quiet(() => call({ platform: String(source.platform), method: 'getLyric', args: [source] })),
      );
      if (pair) {
        await quiet(() => context.setMeta(platform, id, { associatedLyric: { musicItem: source, ...pair } }));
        return pair;
      }
    }
  }

  if (text(musicItem.rawLrc)) return { rawLrc: musicItem.rawLrc as string, lrc: text(musicItem.lrc) };

  let translation: string | undefined;
  const download = await quiet(() => context.getDownloadData(platform, id));
  const path = await audioPath(musicItem, platform, id, context);
  if (path && mayReadLocalFiles(musicItem, text(download?.path) === path)) {
    const beside = await besideAudioFile(path, context);
    if (beside.found) return beside.found;
    translation = beside.translation;
  }

  let lrc = text(musicItem.lrc);
  const own = (await quiet(() => call({ platform, method: 'getLyric', args: [musicItem] }))) as Item | null;
  if (own) {
    lrc = text(own.lrc) ?? lrc;
    const pair = lyricPair(own);
    if (pair) return pair;
    translation = text(own.translation) ?? translation;
  }

  if (lrc && /^https?:\/\//i.test(lrc)) {
    const fetched = await fetchLyricText(lrc, context);
    if (fetched !== null) return { rawLrc: fetched, lrc, translation };
  }

  if (text(musicItem.title) && (await quiet(() => context.isAutoMatchEnabled()))) {
    const match = await findAcrossPlugins({
      musicItem,
      plugins: context.listLyricSearchPlugins(),
      searchType: 'lyric',
      callPluginMethod: call,
      extract: async (candidate, candidatePlatform) =>
        lyricPair(await call({ platform: candidatePlatform, method: 'getLyric', args: [candidate] })),
    });
    if (match) {
      await quiet(() =>
        context.setMeta(platform, id, { associatedLyric: { musicItem: match.candidate, ...match.result } }),
      );
      return match.result;
    }
  }
  return null;
}

// Finding one song of a catalogue on another source: on one chosen source (redirects, alternative
// sources) or on the first of several that has it (lyrics, covers).
import { throwIfAborted, withTimeout } from '../failure';
import {
  artistList,
  artistsOverlap,
  durationSeconds,
  looseText,
  normalizeText,
  queryVariants,
  rankCandidates,
  variantWords,
} from './match-text';
import { LOCAL_PLATFORM, type CallPluginMethod, type MusicItemLike, type PluginDelegate } from './types';

type Item = Record<string, unknown>;

const CANDIDATES_TRIED = 2;
const CLOSE_SECONDS = 5;
const KEPT_SECONDS = 20;

function searchData(result: unknown): Item[] {
  const data = (result as { data?: unknown } | null)?.data;
  return Array.isArray(data) ? (data as Item[]) : [];
}

function sameWords(a: Set<string>, b: Set<string>): boolean {
  return a.size === b.size && [...a].every((word) => b.has(word));
}

/** The target's own item for the song, or null. */
export async function matchOnPlugin(
  item: MusicItemLike,
  target: PluginDelegate,
  limitMs: number,
  call: CallPluginMethod,
  signal?: AbortSignal,
): Promise<Item | null> {
  throwIfAborted(signal);
  if (limitMs <= 0 || !target.supportedMethod.includes('search')) return null;
  if (target.supportedSearchType && !target.supportedSearchType.includes('music')) return null;
  const query = queryVariants(item)[0];
  if (!query) return null;
  const answer = await withTimeout(
    call({
      hash: target.hash,
      method: 'search',
      args: [query.keyword, 1, 'music'],
      timeoutMs: limitMs,
      signal,
    }),
    limitMs,
    signal,
  );
  const duration = durationSeconds(item.duration);
  const wantedWords = variantWords(normalizeText(query.title));
  const wantedArtists = artistList(query.artist);
  const kept = searchData(answer).filter((candidate) => {
    if (candidate.id === undefined || candidate.id === null || candidate.id === '') return false;
    if (!sameWords(variantWords(normalizeText(candidate.title)), wantedWords)) return false;
    if (wantedArtists.length && !artistsOverlap(wantedArtists, artistList(candidate.artist))) return false;
    const theirs = durationSeconds(candidate.duration);
    return !(duration > 0 && theirs > 0 && Math.abs(duration - theirs) > KEPT_SECONDS);
  });
  const ranked = rankCandidates(kept, query.title, query.artist, duration);
  const looseTitle = looseText(query.title);
  const close = ranked.filter((candidate) => {
    const theirs = durationSeconds(candidate.duration);
    return (
      duration > 0 &&
      theirs > 0 &&
      Math.abs(duration - theirs) <= CLOSE_SECONDS &&
      looseText(candidate.title) === looseTitle
    );
  });
  const album = looseText(item.album);
  const choice =
    (album ? close.find((candidate) => looseText(candidate.album) === album) : undefined) ??
    close[0] ??
    ranked[0];
  if (!choice) return null;
  return { ...choice, id: String(choice.id), platform: target.platform };
}

export interface CrossSourceMatch<T> {
  result: T;
  candidate: Item;
  platform: string;
}

export interface FindAcrossOptions<T> {
  musicItem: MusicItemLike;
  plugins: readonly { platform: string }[];
  searchType: string;
  callPluginMethod: CallPluginMethod;
  excludeOwnPlatform?: boolean;
  extract(candidate: Item, platform: string): Promise<T | null | undefined> | T | null | undefined;
}

/** The first source, variant by variant, whose best results yield something; sources one at a time. */
export async function findAcrossPlugins<T>(
  options: FindAcrossOptions<T>,
): Promise<CrossSourceMatch<T> | null> {
  const { musicItem, plugins, searchType, callPluginMethod, extract } = options;
  const excludeOwn = options.excludeOwnPlatform !== false;
  const duration = durationSeconds(musicItem.duration);
  for (const query of queryVariants(musicItem)) {
    for (const { platform } of plugins) {
      if (platform === LOCAL_PLATFORM) continue;
      if (excludeOwn && platform === musicItem.platform) continue;
      try {
        const answer = await callPluginMethod({
          platform,
          method: 'search',
          args: [query.keyword, 1, searchType],
        });
        const best = rankCandidates(searchData(answer), query.title, query.artist, duration);
        for (const candidate of best.slice(0, CANDIDATES_TRIED)) {
          const result = await extract(candidate, platform);
          if (result !== null && result !== undefined) return { result, candidate, platform };
        }
      } catch {
        // a source that fails to search or extract is just not the one that has the song
      }
    }
  }
  return null;
}

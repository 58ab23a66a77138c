// The theme store's entries: the five curated packs inside the application, then the packs of the
// online index "publish.json", fetched from mirrors raced against each other.
import { fetchStoreAddress, globalContext, type ThemePack } from '@infra/index';
import { CURATED_THEME_IDS, internalThemeFiles } from '@web/themes';

export interface ThemeStoreItemFields {
  name: string;
  author?: string;
  authorUrl?: string;
  description?: string;
  version?: string;
  tags: string[];
  id?: string;
  sourcePath?: string;
  isNew?: boolean;
  hash?: string;
  themeUrl?: string;
  preview?: string;
  /** The archive's SHA-256 digest, when the index lists one. */
  sha256?: string;
}

export interface ThemeStoreItem {
  kind: 'curated' | 'remote';
  key: string;
  installKey: string;
  item: ThemeStoreItemFields;
  srcUrl?: string;
  previewUrl?: string;
}

// The project's published store folder in its own repository, through a content delivery
// network, through a proxy of the raw-file host, and on the raw-file host itself.
export const MIRROR_BASES: readonly string[] = [
  'https://cdn.jsdelivr.net/gh/tovrek/UlvoPlayer@main/res/theme-store/prod/',
  'https://gh-proxy.com/https://raw.githubusercontent.com/tovrek/UlvoPlayer/main/res/theme-store/prod/',
  'https://raw.githubusercontent.com/tovrek/UlvoPlayer/main/res/theme-store/prod/',
];

const CURATED_TAGS: Readonly<Record<(typeof CURATED_THEME_IDS)[number], string[]>> = {
  'paper-light': ['浅色', '柔和'],
  'aurora-night': ['深色', '玻璃'],
  'silk-motion': ['浅色', '玻璃'],
  'pulse-grid': ['深色'],
  'hype-wave': ['潮流音乐', '深色', '高对比'],
};

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function curatedEntries(resolve: (path: string) => string | null): ThemeStoreItem[] {
  const resources = globalContext.appPath.res.replace(/[/\\]+$/, '');
  return CURATED_THEME_IDS.map((id) => {
    const config = JSON.parse(internalThemeFiles[`/res/theme-store/curated/${id}/config.json`]) as Record<
      string,
      unknown
    >;
    const key = 'curated:' + id;
    const thumb = `theme-store/curated/${id}/thumb.svg`;
    return {
      kind: 'curated',
      key,
      installKey: key,
      item: {
        name: String(config.name),
        author: text(config.author),
        description: text(config.description),
        version: text(config.version),
        tags: CURATED_TAGS[id],
        id,
        sourcePath: `${resources}/theme-store/curated/${id}`,
        isNew: true,
      },
      previewUrl: resolve(thumb) ?? `file://${resources}/${thumb}`,
    };
  });
}

function previewAddress(base: string, preview: string | undefined): string | undefined {
  if (!preview) return undefined;
  return /^(#|https?:\/\/)/i.test(preview) ? preview : base + preview;
}

/**
 * What the store index may hold. The curated store lists a handful of packs; an index far beyond
 * these is no store (a mirror gone wrong, or one that wants to hold the window), and it is read no
 * further than the limit.
 */
export const MAX_INDEX_BYTES = 1024 * 1024;
export const MAX_INDEX_ENTRIES = 500;

/** The index's entries as store entries, without any whose key is already listed. */
export function remoteEntries(index: unknown, base: string, taken: ReadonlySet<string>): ThemeStoreItem[] {
  const themes = (index as { themes?: unknown } | null)?.themes;
  if (!Array.isArray(themes)) return [];
  const seen = new Set(taken);
  const out: ThemeStoreItem[] = [];
  for (const raw of (themes as Record<string, unknown>[]).slice(0, MAX_INDEX_ENTRIES)) {
    const hash = text(raw?.hash);
    const themeUrl = text(raw?.themeUrl);
    const name = text(raw?.name);
    if (!hash || !themeUrl || !name || seen.has('remote:' + hash)) continue;
    seen.add('remote:' + hash);
    const preview = text(raw.preview);
    out.push({
      kind: 'remote',
      key: 'remote:' + hash,
      installKey: hash,
      item: {
        name,
        author: text(raw.author),
        authorUrl: text(raw.authorUrl),
        description: text(raw.description),
        version: text(raw.version),
        tags: Array.isArray(raw.tags) ? raw.tags.filter((tag): tag is string => typeof tag === 'string') : [],
        hash,
        themeUrl,
        preview,
        sha256: text(raw.sha256),
      },
      srcUrl: base + themeUrl,
      previewUrl: previewAddress(base, preview),
    });
  }
  return out;
}

/** The body's text, refused as soon as it is over `limit` bytes, whatever the server declares. */
export async function readBoundedText(response: Response, limit: number): Promise<string> {
  const declared = Number(response.headers.get('content-length') ?? 0);
  if (declared > limit) throw new Error('Theme store index is too large');
  if (!response.body) return '';
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => undefined);
      throw new Error('Theme store index is too large');
    }
    chunks.push(value);
  }
  const whole = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(whole);
}

/** The first mirror to deliver a parsed index wins; the others are cancelled. */
export async function loadStoreIndex(
  bases: readonly string[] = MIRROR_BASES,
): Promise<{ base: string; index: unknown }> {
  const controllers = bases.map(() => new AbortController());
  try {
    return await Promise.any(
      bases.map(async (base, position) => {
        const response = await fetchStoreAddress(base + 'publish.json', controllers[position].signal);
        if (!response.ok) throw new Error('HTTP ' + response.status);
        // At most a megabyte of JSON: parsed in a few milliseconds, the window never waits on it.
        const text = await readBoundedText(response, MAX_INDEX_BYTES);
        return { base, index: JSON.parse(text) as unknown };
      }),
    );
  } catch {
    throw new Error('All mirrors failed');
  } finally {
    for (const controller of controllers) controller.abort();
  }
}

export interface EntryStatus {
  installed: ThemePack | undefined;
  active: boolean;
  updateAvailable: boolean;
  needsInstall: boolean;
  mainLabelKey: string;
  secondaryLabelKey: string;
}

export function entryStatus(
  entry: ThemeStoreItem,
  packs: readonly ThemePack[],
  current: ThemePack | null,
): EntryStatus {
  const installed = packs.find((pack) => pack.name === entry.item.name);
  const active = current?.name === entry.item.name;
  const versions = installed?.version && entry.item.version;
  const updateAvailable =
    entry.kind === 'remote' &&
    !!installed &&
    !installed.builtin &&
    (versions ? installed.version !== entry.item.version : installed.hash !== entry.item.hash);
  const needsInstall = !installed || updateAvailable;
  const remote = entry.kind === 'remote';
  return {
    installed,
    active,
    updateAvailable,
    needsInstall,
    mainLabelKey: updateAvailable
      ? 'theme.update_theme'
      : installed
        ? 'theme.use_theme'
        : remote
          ? 'theme.download_and_use'
          : 'theme.install_theme',
    secondaryLabelKey: updateAvailable
      ? 'theme.update_only'
      : remote
        ? 'theme.download_only'
        : 'theme.install_theme',
  };
}

export function storeTags(entries: readonly ThemeStoreItem[]): string[] {
  const collator = new Intl.Collator('zh-CN');
  return [...new Set(entries.flatMap((entry) => entry.item.tags))].sort((a, b) => collator.compare(a, b));
}

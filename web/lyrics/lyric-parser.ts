export interface LyricLine {
  time: number;
  lrc: string;
  index: number;
  translation?: string;
}

export type LyricMeta = Record<string, string | number>;

export interface LyricParserOptions<Item = unknown> {
  musicItem?: Item;
  translation?: string | null;
}

export interface LyricTextOptions {
  type?: 'raw' | 'translation';
  withTimestamp?: boolean;
}

const TIME_TAG = /\[[\d:.]+\]/g;
// "." stops at every line terminator the head may use, so one meta tag is read per line.
const LINE_BREAK = /\r\n|[\n\r\u2028\u2029]/;

export function parseTime(tag: string): number {
  const body = tag.replace(/^\[/, '').replace(/\]$/, '');
  return body.split(':').reduce((total, part) => total * 60 + Number(part), 0);
}

export function timeToLrctime(seconds: number): string {
  const hundredths = Math.round(seconds * 100);
  const minutes = Math.floor(hundredths / 6000);
  const wholeSeconds = Math.floor((hundredths % 6000) / 100);
  const fraction = hundredths % 100;
  const pad = (value: number) => String(value).padStart(2, '0');
  return `[${pad(minutes)}:${pad(wholeSeconds)}.${pad(fraction)}]`;
}

// Every tag splits at its first colon, so a value may itself hold colons ("[ti:Live: Tokyo]").
function metaEntry(line: string): [string, string] | null {
  const inner = /\[(.+)\]/.exec(line)?.[1];
  if (inner === undefined) return null;
  const colon = inner.indexOf(':');
  if (colon <= 0 || colon === inner.length - 1) return null;
  return [inner.slice(0, colon), inner.slice(colon + 1)];
}

export function parseMetaImpl(head: string): LyricMeta {
  const meta: LyricMeta = {};
  if (!head) return meta;
  for (const line of head.split(LINE_BREAK)) {
    const entry = metaEntry(line);
    if (!entry) continue;
    const [key, value] = entry;
    meta[key] = key === 'offset' ? Number(value) / 1000 : value;
  }
  return meta;
}

function isMetaLine(line: string): boolean {
  const trimmed = line.trim();
  return trimmed.startsWith('[') && trimmed.endsWith(']') && metaEntry(trimmed) !== null;
}

// Tags such as [ti:...] were read as meta; shown again as lyric lines they would sit on screen
// for the whole track. A CRLF text must not leave a carriage return at the end of each line.
function untimedLines(text: string): LyricLine[] {
  return text
    .split(/\r?\n/)
    .filter((line) => !isMetaLine(line))
    .map((lrc, index) => ({ time: 0, lrc, index }));
}

export function parseLyricImpl(raw: string): { lrcItems: LyricLine[]; meta: LyricMeta } {
  const text = raw.trim();
  const tags = text.match(TIME_TAG) ?? [];
  const pieces = text.split(TIME_TAG);
  const meta = parseMetaImpl(pieces[0].trim());

  const lines: LyricLine[] = [];
  let cursor = 1;
  while (cursor <= tags.length) {
    // Tags written side by side share the text that follows the last of them.
    const runStart = cursor;
    while (cursor < pieces.length && pieces[cursor] === '') cursor++;
    const lrc = cursor < pieces.length ? pieces[cursor].trim() : '';
    const runEnd = Math.min(cursor, tags.length);
    for (let tag = runStart; tag <= runEnd; tag++) {
      const time = parseTime(tags[tag - 1]);
      // A tag such as "[1.2.3]" has no time; ordering it anywhere would be a guess.
      if (Number.isFinite(time)) lines.push({ time, lrc, index: 0 });
    }
    cursor = runEnd + 1;
  }

  if (lines.length === 0) return { lrcItems: text ? untimedLines(text) : [], meta };
  lines.sort((a, b) => a.time - b.time);
  lines.forEach((line, index) => (line.index = index));
  return { lrcItems: lines, meta };
}

function mergeTranslation(lines: LyricLine[], translated: LyricLine[]): void {
  let cursor = 0;
  for (const line of lines) {
    while (cursor < translated.length - 1 && translated[cursor].time < line.time) cursor++;
    line.translation = translated[cursor].time === line.time ? translated[cursor].lrc : '';
  }
}

export class LyricParser<Item = unknown> {
  readonly lrcItems: LyricLine[];
  readonly meta: LyricMeta;
  readonly hasTranslation: boolean;
  readonly #musicItem: Item | undefined;

  constructor(raw: string, options: LyricParserOptions<Item> = {}) {
    this.#musicItem = options.musicItem;
    const translation = options.translation ?? '';
    const onlyTranslation = raw.trim() === '' && translation !== '';
    const parsed = parseLyricImpl(onlyTranslation ? translation : raw);
    this.lrcItems = parsed.lrcItems;
    this.meta = parsed.meta;
    const translated = onlyTranslation ? [] : parseLyricImpl(translation).lrcItems;
    this.hasTranslation = translated.length > 0;
    if (this.hasTranslation) mergeTranslation(this.lrcItems, translated);
  }

  get musicItem(): Item | undefined {
    return this.#musicItem;
  }

  getLyricItems(): LyricLine[] {
    return this.lrcItems;
  }

  getMeta(): LyricMeta {
    return this.meta;
  }

  getPosition(seconds: number): LyricLine | null {
    const offset = this.meta.offset;
    const target = seconds - (offset === undefined ? 0 : Number(offset));
    const lines = this.lrcItems;
    if (lines.length === 0 || !(target >= lines[0].time)) return null;
    let low = 0;
    let high = lines.length - 1;
    while (low <= high) {
      const mid = Math.floor((low + high) / 2);
      if (lines[mid].time <= target) low = mid + 1;
      else high = mid - 1;
    }
    return lines[high] ?? null;
  }

  toString(options: LyricTextOptions = {}): string {
    const type = options.type ?? 'raw';
    const withTimestamp = options.withTimestamp ?? true;
    return this.lrcItems
      .map((line) => {
        const text = (type === 'raw' ? line.lrc : line.translation) ?? '';
        return withTimestamp ? `${timeToLrctime(line.time)} ${text}` : text;
      })
      .join('\r\n');
  }
}

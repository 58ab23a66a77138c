// A JSON document of tens of megabytes, parsed in one call, holds the window's script thread for
// hundreds of milliseconds. A worker cuts its text into pieces along the top-level object's
// members, and the long arrays and objects among them along their entries; the window parses
// one piece per turn of its event loop and puts the document back together. Every character is
// still parsed by JSON.parse, here, so what is accepted and what it gives stay those of one call.

/** A whole member's value, or a run of entries of a long one (without its brackets). */
export type JsonSlice =
  | { kind: 'member'; key: string; text: string }
  | { kind: 'part'; key: string; container: 'array' | 'object'; first: boolean; text: string };

export class JsonShapeError extends Error {}

// A slice of stored songs twice this long took JSON.parse 10-20 ms on a busy machine: the first
// read of a large sheet held the window past a frame several times.
const PART_CHARS = 1 << 16;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09;
}

function skipSpace(text: string, at: number): number {
  while (at < text.length && isSpace(text.charCodeAt(at))) at += 1;
  return at;
}

function expect(text: string, at: number, code: number): void {
  if (text.charCodeAt(at) !== code) throw new JsonShapeError(`unexpected character at ${at}`);
}

/** The index after the closing quote of the string that starts at `at`. */
function stringEnd(text: string, at: number): number {
  // Strings are most of a document: the search for the next quote runs natively.
  for (let quote = text.indexOf('"', at + 1); quote >= 0; quote = text.indexOf('"', quote + 1)) {
    let backslashes = 0;
    while (text.charCodeAt(quote - 1 - backslashes) === BACKSLASH) backslashes += 1;
    if (backslashes % 2 === 0) return quote + 1;
  }
  throw new JsonShapeError('unterminated string');
}

/** The index after a number or literal (its validity is JSON.parse's to judge). */
function scalarEnd(text: string, at: number): number {
  let i = at;
  while (i < text.length) {
    const code = text.charCodeAt(i);
    if (code === COMMA || code === CLOSE_OBJECT || code === CLOSE_ARRAY || isSpace(code)) break;
    i += 1;
  }
  if (i === at) throw new JsonShapeError(`missing value at ${at}`);
  return i;
}

// Walks an array or object from its opening bracket; sends its entries in runs of about
// `partChars` characters, cut only between entries, or (when short) the whole value at once.
function containerMember(
  text: string,
  open: number,
  key: string,
  emit: (slice: JsonSlice) => void,
  partChars: number,
): number {
  const container = text.charCodeAt(open) === OPEN_ARRAY ? 'array' : 'object';
  const close = container === 'array' ? CLOSE_ARRAY : CLOSE_OBJECT;
  let depth = 1;
  let partStart = open + 1;
  let parts = 0;
  for (let i = open + 1; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code === QUOTE) {
      i = stringEnd(text, i) - 1;
    } else if (code === OPEN_ARRAY || code === OPEN_OBJECT) {
      depth += 1;
    } else if (code === CLOSE_ARRAY || code === CLOSE_OBJECT) {
      depth -= 1;
      if (depth > 0) continue;
      if (code !== close) throw new JsonShapeError(`mismatched bracket at ${i}`);
      if (parts === 0) {
        emit({ kind: 'member', key, text: text.slice(open, i + 1) });
      } else {
        const rest = text.slice(partStart, i);
        // "[1,]": each piece would parse, the whole would not.
        if (rest.trim() === '') throw new JsonShapeError(`trailing comma before ${i}`);
        emit({ kind: 'part', key, container, first: false, text: rest });
      }
      return i + 1;
    } else if (code === COMMA && depth === 1 && i - partStart >= partChars) {
      emit({ kind: 'part', key, container, first: parts === 0, text: text.slice(partStart, i) });
      parts += 1;
      partStart = i + 1;
    }
  }
  throw new JsonShapeError('unterminated value');
}

/** Cuts the text of a JSON object into slices; throws JsonShapeError where it is not one. */
export function sliceJsonObject(
  text: string,
  emit: (slice: JsonSlice) => void,
  partChars = PART_CHARS,
): void {
  let i = skipSpace(text, 0);
  expect(text, i, OPEN_OBJECT);
  i = skipSpace(text, i + 1);
  if (text.charCodeAt(i) === CLOSE_OBJECT) {
    i += 1;
  } else {
    for (;;) {
      expect(text, i, QUOTE);
      const keyEnd = stringEnd(text, i);
      const key: unknown = JSON.parse(text.slice(i, keyEnd));
      if (typeof key !== 'string') throw new JsonShapeError('bad key');
      i = skipSpace(text, keyEnd);
      expect(text, i, COLON);
      const start = skipSpace(text, i + 1);
      const code = text.charCodeAt(start);
      if (code === OPEN_ARRAY || code === OPEN_OBJECT) {
        i = containerMember(text, start, key, emit, partChars);
      } else {
        i = code === QUOTE ? stringEnd(text, start) : scalarEnd(text, start);
        emit({ kind: 'member', key, text: text.slice(start, i) });
      }
      i = skipSpace(text, i);
      if (text.charCodeAt(i) === CLOSE_OBJECT) {
        i += 1;
        break;
      }
      expect(text, i, COMMA);
      i = skipSpace(text, i + 1);
    }
  }
  if (skipSpace(text, i) !== text.length) throw new JsonShapeError('text after the document');
}

// Plain assignment of "__proto__" would change the object's prototype; JSON.parse makes it a key.
function define(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') {
    Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

/** Puts the slices of one object back together; JSON.parse throws on a piece that is not JSON. */
export class JsonObjectAssembler {
  private readonly value: Record<string, unknown> = {};
  private readonly open = new Map<string, unknown[][] | Record<string, unknown>>();

  take(slice: JsonSlice): void {
    if (slice.kind === 'member') {
      this.open.delete(slice.key);
      define(this.value, slice.key, JSON.parse(slice.text));
      return;
    }
    if (slice.first || !this.open.has(slice.key)) {
      this.open.set(slice.key, slice.container === 'array' ? [] : {});
      // Holds the member's place among the keys, as in the parsed whole.
      define(this.value, slice.key, null);
    }
    const target = this.open.get(slice.key)!;
    if (Array.isArray(target)) {
      target.push(JSON.parse(`[${slice.text}]`) as unknown[]);
      return;
    }
    const entries = JSON.parse(`{${slice.text}}`) as Record<string, unknown>;
    for (const key of Object.keys(entries)) define(target, key, entries[key]);
  }

  finish(): Record<string, unknown> {
    for (const [key, target] of this.open) {
      define(this.value, key, Array.isArray(target) ? ([] as unknown[]).concat(...target) : target);
    }
    this.open.clear();
    return this.value;
  }
}

// JSON from outside the app (a service's answers, a backup file) may carry 64-bit integer ids:
// beyond 2^53 a JavaScript number loses digits, and two songs whose ids differ only there would
// become one. Such integers are kept as their decimal text. A document nested deeper than its
// format ever is can be refused before it is parsed at all: parsing a list nested 200,000 levels
// takes seconds, and whatever walks the value afterwards may run out of stack.

export class JsonDepthError extends Error {}

export interface JsonParseOptions {
  /** Refuse (JsonDepthError) a document with more arrays and objects inside one another. */
  maxDepth?: number;
}

// A quote, a bracket, or an integer literal of 16 digits or more (shorter ones are always exact)
// that is not the fraction or exponent of a number.
const TOKEN = /["[\]{}]|(?<![\d.eE+-])-?\d{16,}(?![.eE\d])/g;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPEN_ARRAY = 0x5b;
const OPEN_OBJECT = 0x7b;

/** The index after the closing quote of the string opened at `at`; the text's length when there is none. */
function stringEnd(text: string, at: number): number {
  // Strings are most of a document: the search for the next quote runs natively.
  for (let quote = text.indexOf('"', at + 1); quote >= 0; quote = text.indexOf('"', quote + 1)) {
    let backslashes = 0;
    while (text.charCodeAt(quote - 1 - backslashes) === BACKSLASH) backslashes += 1;
    if (backslashes % 2 === 0) return quote + 1;
  }
  // Unterminated: JSON.parse says so.
  return text.length;
}

// The text with every integer literal outside strings that a number cannot hold exactly quoted;
// throws JsonDepthError past the depth. Only the quoted literals are copied.
function quoteLargeIntegers(text: string, maxDepth: number): string {
  const token = new RegExp(TOKEN.source, 'g');
  const pieces: string[] = [];
  let copied = 0;
  let depth = 0;
  for (let match = token.exec(text); match !== null; match = token.exec(text)) {
    const code = match[0].charCodeAt(0);
    if (code === QUOTE) {
      token.lastIndex = stringEnd(text, match.index);
    } else if (code === OPEN_ARRAY || code === OPEN_OBJECT) {
      depth += 1;
      if (depth > maxDepth) throw new JsonDepthError(`JSON nested deeper than ${maxDepth} levels`);
    } else if (match[0].length === 1) {
      depth -= 1;
    } else if (!Number.isSafeInteger(Number(match[0]))) {
      pieces.push(text.slice(copied, match.index), '"', match[0], '"');
      copied = match.index + match[0].length;
    }
  }
  if (pieces.length === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join('');
}

/** JSON.parse, with integers beyond 2^53 kept as their decimal text. */
export function parseJsonKeepingIds(text: string, options: JsonParseOptions = {}): unknown {
  return JSON.parse(quoteLargeIntegers(text, options.maxDepth ?? Infinity));
}

const BLANK = new Set([0x20, 0x09, 0x0a, 0x0d]);
const DIGIT = /[0-9]/;
const ESCAPE = /["\\/bfnrt]/;
const HEX = /[0-9a-fA-F]/;
// A number, or the start of one the text ends inside.
const NUMBER_START = /-?(?:0|[1-9]\d*)?(?:\.\d*)?(?:[eE][+-]?\d*)?/y;
const WHOLE_NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

/**
 * Whether the text is JSON cut off before its end: every character fits, and only the end came
 * too soon (a file read while it was being written). Text that goes wrong anywhere, or a whole
 * document, is not.
 */
export function isCutOffJson(text: string): boolean {
  // What is awaited next: a value, a value or "]", a key or "}", a key, a ":", or "," / a close.
  type Expect = 'value' | 'valueOrClose' | 'keyOrClose' | 'key' | 'colon' | 'next';
  const open: number[] = [];
  let expect = 'value' as Expect;
  let at = 0;
  while (at < text.length) {
    const code = text.charCodeAt(at);
    if (BLANK.has(code)) {
      at += 1;
      continue;
    }
    const char = text[at];
    if (expect === 'next') {
      if (open.length === 0) return false;
      const closer = open[open.length - 1] === OPEN_ARRAY ? ']' : '}';
      if (char === closer) {
        open.pop();
        at += 1;
        expect = 'next';
      } else if (char === ',') {
        expect = open[open.length - 1] === OPEN_ARRAY ? 'value' : 'key';
        at += 1;
      } else return false;
      continue;
    }
    if (expect === 'colon') {
      if (char !== ':') return false;
      expect = 'value';
      at += 1;
      continue;
    }
    if ((expect === 'valueOrClose' && char === ']') || (expect === 'keyOrClose' && char === '}')) {
      open.pop();
      at += 1;
      expect = 'next';
      continue;
    }
    const wantsKey = expect === 'key' || expect === 'keyOrClose';
    if (char === '"') {
      const end = stringEndChecked(text, at);
      if (end === null) return false;
      if (end === text.length) return true;
      at = end;
      if (wantsKey) expect = 'colon';
      else expect = 'next';
      continue;
    }
    if (wantsKey) return false;
    if (char === '[' || char === '{') {
      open.push(code);
      expect = char === '[' ? 'valueOrClose' : 'keyOrClose';
      at += 1;
      continue;
    }
    const literal = ['true', 'false', 'null'].find((word) => word[0] === char);
    if (literal) {
      const rest = text.slice(at, at + literal.length);
      if (rest.length < literal.length) return literal.startsWith(rest) && at + rest.length === text.length;
      if (rest !== literal) return false;
      at += literal.length;
      expect = 'next';
      continue;
    }
    if (char !== '-' && !DIGIT.test(char)) return false;
    NUMBER_START.lastIndex = at;
    const number = NUMBER_START.exec(text)?.[0] ?? '';
    if (at + number.length === text.length) return true;
    if (!WHOLE_NUMBER.test(number)) return false;
    at += number.length;
    expect = 'next';
  }
  // The text ended where something more was due; a whole document is not cut off.
  return !(expect === 'next' && open.length === 0) && at > 0 && text.trim() !== '';
}

// The index after the closing quote of the string opened at `at`, the text's length when the
// text ends inside it, or null when it holds what no JSON string may.
function stringEndChecked(text: string, at: number): number | null {
  for (let i = at + 1; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code === QUOTE) return i + 1;
    if (code < 0x20) return null;
    if (code !== BACKSLASH) continue;
    const escaped = text[i + 1];
    if (escaped === undefined) return text.length;
    if (escaped === 'u') {
      const digits = text.slice(i + 2, i + 6);
      if (![...digits].every((digit) => HEX.test(digit))) return null;
      if (digits.length < 4) return text.length;
      i += 5;
    } else if (ESCAPE.test(escaped)) i += 1;
    else return null;
  }
  return text.length;
}

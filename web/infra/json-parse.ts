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

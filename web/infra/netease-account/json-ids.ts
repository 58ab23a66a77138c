// The service's ids are 64-bit integers: beyond 2^53 a JavaScript number loses digits, so ids
// travel as decimal text both ways. Answers are parsed with every integer too large for a number
// kept as its text; requests write an id the service wants as a number straight into the JSON.

/** All decimal digits; the empty text is not an id. */
export function isDecimalId(value: unknown): value is string {
  return typeof value === 'string' && /^[0-9]+$/.test(value);
}

/** An id written into request JSON as a bare number, without passing through a JavaScript number. */
export class JsonInteger {
  constructor(readonly digits: string) {
    if (!isDecimalId(digits)) throw new Error(`not a decimal id: ${digits}`);
  }
}

/** JSON text of request data; `JsonInteger` values become bare numbers. */
export function toJsonText(value: unknown): string {
  if (value instanceof JsonInteger) return value.digits;
  if (Array.isArray(value)) return `[${value.map((entry) => toJsonText(entry ?? null)).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const fields = Object.entries(value as Record<string, unknown>)
      .filter(([, entry]) => entry !== undefined)
      .map(([name, entry]) => `${JSON.stringify(name)}:${toJsonText(entry)}`);
    return `{${fields.join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

const NUMBER = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;

// Quotes every integer literal outside strings whose value a number cannot hold exactly.
function quoteLargeIntegers(text: string): string {
  let out = '';
  let index = 0;
  while (index < text.length) {
    const char = text[index];
    if (char === '"') {
      let end = index + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      out += text.slice(index, end + 1);
      index = end + 1;
      continue;
    }
    if (char === '-' || (char >= '0' && char <= '9')) {
      NUMBER.lastIndex = index;
      const literal = NUMBER.exec(text)?.[0] ?? char;
      const integer = /^-?\d+$/.test(literal) && !Number.isSafeInteger(Number(literal));
      out += integer ? `"${literal}"` : literal;
      index += literal.length;
      continue;
    }
    out += char;
    index += 1;
  }
  return out;
}

/** JSON.parse, with integers beyond 2^53 kept as their decimal text. */
export function parseJsonKeepingIds(text: string): unknown {
  return JSON.parse(quoteLargeIntegers(text));
}

/** An id from an answer as text; the empty text when absent. */
export function idText(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' ? value : '';
}

// The service's ids are 64-bit integers: beyond 2^53 a JavaScript number loses digits, so ids
// travel as decimal text both ways. Answers are parsed with every integer too large for a number
// kept as its text (parseJsonKeepingIds); requests write an id the service wants as a number straight
// into the JSON.

export { parseJsonKeepingIds } from '../json-parse';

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

/** An id from an answer as text; the empty text when absent. */
export function idText(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' ? value : '';
}

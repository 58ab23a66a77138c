// Finding a sheet id in whatever a user pasted: a share text, an address or a bare id.
import { DESKTOP_USER_AGENT, type AdapterHttp } from './http';

const ADDRESS = /https?:\/\/[^\s"'<>，。；、]+/;
const DIGITS_ONLY = /^\d{4,}$/;

export interface SheetAddress {
  /** The first address of the text, else the whole trimmed text. */
  address: string;
  /** The trimmed text when it is four or more digits only. */
  digitsId?: string;
  /** A parameter of the address's query, or of a query inside its fragment. */
  param(name: string): string | undefined;
}

function decode(part: string): string {
  try {
    return decodeURIComponent(part.replace(/\+/g, ' '));
  } catch {
    return part;
  }
}

function queryPairs(query: string): [string, string][] {
  return query
    .split('&')
    .filter((pair) => pair !== '')
    .map((pair) => {
      const at = pair.indexOf('=');
      return at < 0 ? [decode(pair), ''] : [decode(pair.slice(0, at)), decode(pair.slice(at + 1))];
    });
}

export function parseSheetAddress(text: string): SheetAddress {
  const trimmed = text.trim();
  const found = ADDRESS.exec(text);
  const address = found ? found[0] : trimmed;
  const hashAt = address.indexOf('#');
  const beforeHash = hashAt < 0 ? address : address.slice(0, hashAt);
  const fragment = hashAt < 0 ? '' : address.slice(hashAt + 1);
  const queryAt = beforeHash.indexOf('?');
  const query = queryAt < 0 ? '' : beforeHash.slice(queryAt + 1);
  const fragmentQueryAt = fragment.indexOf('?');
  const fragmentQuery = fragmentQueryAt < 0 ? '' : fragment.slice(fragmentQueryAt + 1);
  const pairs = [...queryPairs(query), ...queryPairs(fragmentQuery)];
  return {
    address,
    digitsId: DIGITS_ONLY.test(trimmed) ? trimmed : undefined,
    param: (name) => pairs.find(([key, value]) => key === name && value !== '')?.[1],
  };
}

/** The first capture of the first pattern that matches the address (path or fragment). */
export function pathId(sheet: SheetAddress, patterns: RegExp[]): string | undefined {
  for (const pattern of patterns) {
    const match = pattern.exec(sheet.address);
    if (match) return match[1];
  }
  return undefined;
}

/**
 * Share texts often carry short links; the import asks the address once so that a short link is
 * visited like a browser would. The bridge follows redirects but reports no final address, so
 * the import goes on with the address itself whatever the answer.
 */
export async function visitSheetAddress(http: AdapterHttp, text: string): Promise<void> {
  const found = ADDRESS.exec(text);
  if (!found) return;
  try {
    await http({
      method: 'GET',
      url: found[0],
      headers: { 'User-Agent': DESKTOP_USER_AGENT },
      timeout: 10000,
      responseType: 'text',
    });
  } catch {
    // Only a courtesy visit; the ids come from the address as pasted.
  }
}

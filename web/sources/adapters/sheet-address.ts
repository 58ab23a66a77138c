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

const MAX_REDIRECTS = 5;
const VISIT_BUDGET_MS = 10000;

function redirectTarget(location: string | undefined, from: string): string | null {
  if (!location) return null;
  try {
    const target = new URL(location, from);
    return target.protocol === 'http:' || target.protocol === 'https:' ? target.href : null;
  } catch {
    return null;
  }
}

/**
 * Share texts often carry short links that only redirect to the sheet's address. The address is
 * asked once like a browser would; the bridge reports no final address when it follows redirects
 * itself, so the redirects (at most five, within one time budget) are followed here from their
 * "location" headers. Answers the text to take the ids from: the last address reached, or the
 * text itself when it holds no address or nothing redirects.
 */
export async function resolveSheetAddress(http: AdapterHttp, text: string): Promise<string> {
  const found = ADDRESS.exec(text);
  if (!found) return text;
  const deadline = Date.now() + VISIT_BUDGET_MS;
  let address = found[0];
  for (let hop = 0; hop <= MAX_REDIRECTS; hop += 1) {
    const timeout = deadline - Date.now();
    if (timeout <= 0) break;
    let next: string | null;
    try {
      const answer = await http({
        method: 'GET',
        url: address,
        headers: { 'User-Agent': DESKTOP_USER_AGENT },
        timeout,
        responseType: 'text',
        followRedirects: false,
      });
      next =
        answer.status >= 300 && answer.status <= 399
          ? redirectTarget(answer.headers.location, address)
          : null;
    } catch {
      break;
    }
    if (!next || hop === MAX_REDIRECTS) break;
    address = next;
  }
  return address === found[0] ? text : address;
}

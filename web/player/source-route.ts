import type { MediaSource } from './player-state';

export interface SourceRequest {
  url: string;
  headers?: Record<string, string>;
}

function latin1Base64(text: string): string | null {
  // btoa refuses characters outside Latin-1; such credentials are left in the address.
  try {
    return btoa(text);
  } catch {
    return null;
  }
}

/** Moves user name and password out of the address into a Basic "Authorization" header. */
function takeCredentials(address: string): { url: string; authorization?: string } {
  let parsed: URL;
  try {
    parsed = new URL(address);
  } catch {
    return { url: address };
  }
  if (!parsed.username) return { url: address };
  let user: string;
  let password: string;
  try {
    user = decodeURIComponent(parsed.username);
    password = decodeURIComponent(parsed.password);
  } catch {
    return { url: address };
  }
  const encoded = latin1Base64(`${user}:${password}`);
  if (encoded === null) return { url: address };
  parsed.username = '';
  parsed.password = '';
  return { url: parsed.toString(), authorization: `Basic ${encoded}` };
}

/** The address as the element (or the relay) should ask for it, and the headers it needs. */
export function buildSourceRequest(media: MediaSource): SourceRequest {
  const { url, authorization } = takeCredentials(media.url);
  const headers: Record<string, string> = { ...(media.headers ?? {}) };
  if (media.userAgent) headers['User-Agent'] = media.userAgent;
  if (authorization) headers.Authorization = authorization;
  return Object.keys(headers).length > 0 ? { url, headers } : { url };
}

export function hasRequestHeaders(media: MediaSource): boolean {
  return Boolean(media.userAgent) || Object.keys(media.headers ?? {}).length > 0;
}

export function isHlsSource(media: MediaSource): boolean {
  if (media.isHls === true) return true;
  try {
    return new URL(media.url).pathname.toLowerCase().endsWith('.m3u8');
  } catch {
    return media.url.includes('.m3u8');
  }
}

/** Remote addresses that the relay must fetch: everything on HTTP(S) but the asset host. */
export function needsRelay(address: string): boolean {
  try {
    const parsed = new URL(address);
    return (
      (parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== 'asset.localhost'
    );
  } catch {
    return false;
  }
}

/** The local path behind an asset address, or null for any other address. */
export function assetPath(address: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(address);
  } catch {
    return null;
  }
  const isAsset =
    (parsed.protocol === 'asset:' && parsed.hostname === 'localhost') ||
    ((parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname === 'asset.localhost');
  if (!isAsset) return null;
  try {
    return decodeURIComponent(parsed.pathname.slice(1));
  } catch {
    return null;
  }
}

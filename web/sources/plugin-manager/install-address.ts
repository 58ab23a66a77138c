// Which addresses a script may be installed or updated from: https, or plain http to this machine
// only, where nobody on the way can swap the code.
const LOOPBACK_HOSTS = new Set(['localhost', '[::1]']);

export function isRemoteAddress(value: string): boolean {
  return /^https?:\/\//i.test(value);
}

function isLoopback(hostname: string): boolean {
  return LOOPBACK_HOSTS.has(hostname) || /^127(?:\.\d{1,3}){3}$/.test(hostname);
}

/** The parsed address when scripts may come from it, else null. */
export function trustedScriptAddress(value: string): URL | null {
  try {
    const url = new URL(value);
    if (url.username || url.password) return null;
    if (url.protocol === 'https:') return url;
    if (url.protocol === 'http:' && isLoopback(url.hostname)) return url;
    return null;
  } catch {
    return null;
  }
}

export function originOf(value: string | undefined): string | undefined {
  if (!value) return undefined;
  return trustedScriptAddress(value)?.origin;
}

/** The address with "_t" set to now, so no cache between us and the server answers. */
export function freshAddress(value: string): string {
  try {
    const url = new URL(value);
    url.searchParams.set('_t', String(Date.now()));
    return url.toString();
  } catch {
    return value;
  }
}

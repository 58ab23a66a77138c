// The text-level test of a stream address. It is only a first sieve: the relay decides on the
// address it actually connects to, so a public-looking name that resolves to this machine or the
// user's network is still refused there.

const LOCAL_SUFFIXES = ['.localhost', '.local', '.localdomain'];

function isPrivateIpv4(host: string): boolean | null {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p))) return null;
  const [a, b, c] = parts.map(Number);
  if ([a, b, c, Number(parts[3])].some((n) => n > 255)) return null;
  return (
    a === 0 ||
    a === 10 ||
    a === 127 ||
    a >= 224 ||
    (a === 100 && b >= 64 && b <= 127) ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 0 && (c === 0 || c === 2)) ||
    (a === 192 && b === 168) ||
    (a === 198 && (b === 18 || b === 19)) ||
    (a === 198 && b === 51 && c === 100) ||
    (a === 203 && b === 0 && c === 113)
  );
}

function isPrivateIpv6(host: string): boolean {
  if (host === '::' || host === '::1' || host.startsWith('::ffff:')) return true;
  const first = host.split(':')[0];
  return (
    /^f[cd]/.test(first) ||
    /^fe[89ab]/.test(first) ||
    ['fec', 'fed', 'fee', 'fef'].some((p) => first.startsWith(p)) ||
    first.startsWith('ff')
  );
}

export function isPublicHttpUrl(value: unknown): boolean {
  if (typeof value !== 'string' || value === '') return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  if (url.username !== '' || url.password !== '') return false;
  const host = url.hostname.replace(/\.$/, '').toLowerCase();
  if (host === '' || host === 'localhost') return false;
  if (LOCAL_SUFFIXES.some((suffix) => host.endsWith(suffix))) return false;
  const bare = host.replace(/^\[|\]$/g, '');
  if (bare.includes(':')) return !isPrivateIpv6(bare);
  return isPrivateIpv4(host) !== true;
}

// What makes two script texts the same script: the name in their header and where they came from.
// A newer text of the same script replaces the older; a script of the same name from anywhere else
// is another script and installs beside it, so no script can take another's place by its name.
import { trustedScriptAddress } from './install-address';

const FILE_ORIGIN = 'file:';

export interface ScriptIdentity {
  /** The header name, trimmed; "" when the header has none. */
  name: string;
  /** Where the script came from; undefined for scripts installed before that was recorded. */
  origin: string | undefined;
}

/**
 * The origin of an install address, or, for a text from a file or pasted, its own hash: such a
 * text has no address another text could share, so it is only ever the same as itself.
 */
export function installOriginOf(address: string | undefined, sourceHash: string): string {
  const url = address ? trustedScriptAddress(address) : null;
  return url ? url.origin : FILE_ORIGIN + sourceHash;
}

/** Same name and same known origin. A script without a recorded origin is the same as no other. */
export function isSameScript(a: ScriptIdentity, b: ScriptIdentity): boolean {
  return a.name !== '' && a.name === b.name && a.origin !== undefined && a.origin === b.origin;
}

/** What a source card shows of an origin: the address's host, "file" for a local text, else nothing. */
export function originLabel(
  origin: string | undefined,
): { kind: 'host'; host: string } | { kind: 'file' } | null {
  if (!origin) return null;
  if (origin.startsWith(FILE_ORIGIN)) return { kind: 'file' };
  try {
    return { kind: 'host', host: new URL(origin).host };
  } catch {
    return null;
  }
}

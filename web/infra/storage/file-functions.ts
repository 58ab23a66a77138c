// Thin wrappers over the host's file-system commands with the failure rules the stores rely on.
import { invoke } from '../bridge';
import { getShell } from '../shell';
import { toAssetUrl } from './file-url';
import { decodeUtf8, type DecodedText } from './utf8';

export type { DecodedText } from './utf8';

export async function readTextFile(path: string): Promise<string | null> {
  try {
    const reply = await invoke<unknown>('fs_read_file', { path, encoding: 'utf-8' });
    return typeof reply === 'string' ? reply : null;
  } catch {
    return null;
  }
}

// A host reply travels as one message, and WebKit ends the page's process on one of about 16 MB;
// the asset protocol streams a file of any size to the app's own views. Where it cannot be used
// (outside the desktop shell, a missing file) the host command answers, which refuses text that
// is not UTF-8.
export async function readLargeTextFileDecoded(path: string): Promise<DecodedText | null> {
  const address = toAssetUrl(path);
  if (/^(?:asset:|https?:\/\/asset\.localhost\/)/.test(address)) {
    try {
      const response = await fetch(address);
      if (response.ok) return decodeUtf8(await response.arrayBuffer());
    } catch {
      // fall back to the host command below
    }
  }
  const text = await readTextFile(path);
  return text === null ? null : { text, lossy: false };
}

export async function readLargeTextFile(path: string): Promise<string | null> {
  return (await readLargeTextFileDecoded(path))?.text ?? null;
}

export type PathEntry = { kind: 'file' | 'folder' | 'other' | 'missing'; size: number };

/** What is at a path, by the host's look at it (nothing is read); null when it cannot tell. */
export async function statPath(path: string): Promise<PathEntry | null> {
  try {
    const reply = await invoke<unknown>('fs_stat', { path });
    if (typeof reply !== 'object' || reply === null) return null;
    const { kind, size } = reply as Record<string, unknown>;
    if (kind !== 'file' && kind !== 'folder' && kind !== 'other' && kind !== 'missing') return null;
    return { kind, size: typeof size === 'number' ? size : 0 };
  } catch {
    return null;
  }
}

export async function copyFile(source: string, destination: string): Promise<void> {
  await invoke('fs_copy_file', { src: source, dest: destination });
}

/** The host's reason for a failed call, as it gave it. */
function failureText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return '未知错误';
}

/** Null once written, else the host's reason (such as "磁盘已满：…"). */
export async function writeTextFileWithReason(path: string, text: string): Promise<string | null> {
  try {
    await invoke('fs_write_file', { path, content: text, isBinary: false });
    return null;
  } catch (error) {
    return failureText(error);
  }
}

export async function writeTextFile(path: string, text: string): Promise<boolean> {
  return (await writeTextFileWithReason(path, text)) === null;
}

// File systems allow names of up to 255 bytes. The partial file's name gives up the tail of the
// target's name to its suffix, whole characters at a time, rather than fail where the target fits.
const NAME_MAX_BYTES = 255;
const PARTIAL_SUFFIX = '.part';

export function partialPathFor(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const chars = Array.from(path.slice(at + 1));
  const encoder = new TextEncoder();
  let bytes = encoder.encode(chars.join('') + PARTIAL_SUFFIX).length;
  while (bytes > NAME_MAX_BYTES && chars.length > 0) bytes -= encoder.encode(chars.pop()).length;
  return path.slice(0, at + 1) + chars.join('') + PARTIAL_SUFFIX;
}

// Where the shell carries no request bodies (writeBodyFile), a document too large for one bridge
// message goes over in pieces: each message stays small, so neither side is held long. The pieces build a temporary file, renamed onto the target at the
// end, so the target is only ever the old document or the whole new one.
export async function writeTextFileInPiecesWithReason(
  path: string,
  pieces: readonly string[],
): Promise<string | null> {
  if (pieces.length <= 1) return writeTextFileWithReason(path, pieces[0] ?? '');
  const partial = partialPathFor(path);
  try {
    for (const [index, piece] of pieces.entries()) {
      await invoke('fs_write_file', { path: partial, content: piece, isBinary: false, append: index > 0 });
    }
    await invoke('fs_rename', { src: partial, dest: path });
    return null;
  } catch (error) {
    await removePath(partial);
    return failureText(error);
  }
}

export async function writeTextFileInPieces(path: string, pieces: readonly string[]): Promise<boolean> {
  return (await writeTextFileInPiecesWithReason(path, pieces)) === null;
}

export async function createExclusiveFile(path: string): Promise<boolean> {
  try {
    return (await invoke<unknown>('fs_create_exclusive', { path })) === true;
  } catch {
    return false;
  }
}

export async function readFileHead(path: string, length: number): Promise<Uint8Array | null> {
  try {
    const reply = await invoke<unknown>('fs_read_head', { path, length });
    return Array.isArray(reply) ? Uint8Array.from(reply as number[]) : null;
  } catch {
    return null;
  }
}

export async function ensureDir(path: string): Promise<void> {
  if (!path) return;
  try {
    await invoke('fs_mkdir', { path });
  } catch {
    // a folder that cannot be made shows up as the following write's failure
  }
}

export async function removePath(path: string): Promise<void> {
  try {
    await invoke('fs_remove', { path });
  } catch {
    // nothing to do: the caller treats removal as best effort
  }
}

export async function renamePath(source: string, destination: string): Promise<void> {
  await invoke('fs_rename', { src: source, dest: destination });
}

export async function isFile(path: string): Promise<boolean> {
  try {
    return (await invoke<unknown>('fs_is_file', { path })) === true;
  } catch {
    return false;
  }
}

// Whether this shell carries raw request bodies, so that a large document need not be sent as
// JSON text in pieces.
export function canWriteBody(): boolean {
  return typeof getShell()?.invokeWithBody === 'function';
}

// The host writes the pieces' bytes, in order, atomically (temporary file, flush, rename).
export async function writeBodyFileWithReason(
  path: string,
  body: readonly Uint8Array[],
): Promise<string | null> {
  const shell = getShell();
  if (!shell?.invokeWithBody) return '无法传送文件内容';
  try {
    await shell.invokeWithBody('fs_write_body', { path }, body);
    return null;
  } catch (error) {
    return failureText(error);
  }
}

export async function writeBodyFile(path: string, body: readonly Uint8Array[]): Promise<boolean> {
  return (await writeBodyFileWithReason(path, body)) === null;
}

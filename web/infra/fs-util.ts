import { invoke } from './bridge';
import { currentPathSyntax, fileUrlToPath, pathSeparator, pathToFileUrl } from './storage';

async function quietly(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, args);
  } catch {
    // best effort by contract: callers check the result themselves where it matters
  }
}

async function truthy(command: string, path: string): Promise<boolean> {
  try {
    return (await invoke<unknown>(command, { path })) === true;
  } catch {
    return false;
  }
}

export function createFsUtil() {
  return {
    async writeFile(
      path: string,
      data: string | Uint8Array | ArrayBuffer | number[],
      _options?: unknown,
    ): Promise<void> {
      if (typeof data === 'string') {
        await invoke('fs_write_file', { path, content: data, isBinary: false });
        return;
      }
      const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : data;
      await invoke('fs_write_file', { path, content: Array.from(bytes), isBinary: true });
    },
    async readFile(path: string, encoding?: string): Promise<string | Uint8Array | null> {
      const reply = await invoke<unknown>(
        'fs_read_file',
        encoding === undefined ? { path } : { path, encoding },
      );
      if (typeof reply === 'string') return reply;
      if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
      return null;
    },
    isFile: (path: string) => truthy('fs_is_file', path),
    isFolder: (path: string) => truthy('fs_is_folder', path),
    rimraf: (path: string) => quietly('fs_remove', { path }),
    mkdir: (path: string) => quietly('fs_mkdir', { path }),
    copyFile: (source: string, destination: string) =>
      quietly('fs_copy_file', { src: source, dest: destination }),
    async readDir(path: string): Promise<unknown[]> {
      try {
        const reply = await invoke<unknown>('fs_read_dir', { path });
        return Array.isArray(reply) ? reply : [];
      } catch {
        return [];
      }
    },
    pathToFileUrl: (path: string) => pathToFileUrl(path),
    fileUrlToPath: (address: string) => fileUrlToPath(address),
    addFileScheme: (path: string) => (path.startsWith('file://') ? path : pathToFileUrl(path)),
    normalizePath: (path: string) => (currentPathSyntax() === 'windows' ? path.replace(/\//g, '\\') : path),
    get pathSep(): string {
      return pathSeparator();
    },
  };
}

export type FsUtil = ReturnType<typeof createFsUtil>;
export const FS_UTIL_KEY = '@infra/fs-util' as const;

import { currentContext } from './context';

export type PathSyntax = 'posix' | 'windows';

export function currentPathSyntax(): PathSyntax {
  const platform = currentContext()?.platform;
  if (typeof platform === 'string' && platform !== '') {
    return platform === 'win32' || platform === 'windows' ? 'windows' : 'posix';
  }
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  return /windows/i.test(agent) ? 'windows' : 'posix';
}

export interface PathFunctions {
  pathSeparator: string;
  joinPath(folder: string, name: string): string;
  isAbsolutePath(path: string): boolean;
  splitPath(path: string): { dir: string; base: string };
  dirname(path: string): string;
  basename(path: string): string;
  fileStem(path: string): string;
  fileExtension(path: string): string;
  comparablePath(path: string): string;
}

function lastSeparator(path: string, syntax: PathSyntax): number {
  return syntax === 'posix' ? path.lastIndexOf('/') : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

function functionsFor(syntax: PathSyntax): PathFunctions {
  const trailing = syntax === 'posix' ? /\/+$/ : /[\\/]+$/;
  const splitPath = (path: string) => {
    const at = lastSeparator(path, syntax);
    return { dir: path.slice(0, at + 1), base: path.slice(at + 1) };
  };
  const basename = (path: string) => splitPath(path).base;
  return {
    pathSeparator: syntax === 'posix' ? '/' : '\\',
    joinPath(folder, name) {
      if (!folder) return name;
      return folder.replace(trailing, '') + (syntax === 'posix' ? '/' : '\\') + name;
    },
    isAbsolutePath(path) {
      if (syntax === 'posix') return path.startsWith('/');
      return /^[A-Za-z]:[\\/]/.test(path) || /^[\\/]{2}./.test(path);
    },
    splitPath,
    dirname(path) {
      const { dir } = splitPath(path);
      if (dir === '/' || (syntax === 'windows' && (dir === '\\' || /^[A-Za-z]:[\\/]$/.test(dir)))) return dir;
      return dir.slice(0, -1);
    },
    basename,
    fileStem(path) {
      const base = basename(path);
      const dot = base.lastIndexOf('.');
      return dot > 0 ? base.slice(0, dot) : base;
    },
    fileExtension(path) {
      const base = basename(path);
      const dot = base.lastIndexOf('.');
      return dot < 0 ? '' : base.slice(dot).toLowerCase();
    },
    comparablePath(path) {
      if (syntax === 'windows') return path.replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();
      if (!path) return '';
      const trimmed = path.replace(/\/+$/, '');
      return trimmed === '' && path.startsWith('/') ? '/' : trimmed;
    },
  };
}

export const posixPaths = functionsFor('posix');
export const windowsPaths = functionsFor('windows');

export function pathFunctions(syntax: PathSyntax = currentPathSyntax()): PathFunctions {
  return syntax === 'posix' ? posixPaths : windowsPaths;
}

export const joinPath = (folder: string, name: string) => pathFunctions().joinPath(folder, name);
export const isAbsolutePath = (path: string) => pathFunctions().isAbsolutePath(path);
export const splitPath = (path: string) => pathFunctions().splitPath(path);
export const dirname = (path: string) => pathFunctions().dirname(path);
export const basename = (path: string) => pathFunctions().basename(path);
export const fileStem = (path: string) => pathFunctions().fileStem(path);
export const fileExtension = (path: string) => pathFunctions().fileExtension(path);
export const comparablePath = (path: string) => pathFunctions().comparablePath(path);
export function pathSeparator(): string {
  return pathFunctions().pathSeparator;
}

export function getUserDataDir(): string {
  const folder = currentContext()?.appPath?.userData;
  return typeof folder === 'string' && folder !== '' ? folder : '';
}

export function userDataPath(name: string): string {
  const folder = getUserDataDir();
  return folder ? joinPath(folder, name) : '';
}

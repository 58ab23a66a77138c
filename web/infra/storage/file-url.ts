import { getShell } from '../shell';
import { currentPathSyntax, type PathSyntax } from './paths';

function encodeSegments(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/');
}

export function pathToFileUrl(path: string, syntax: PathSyntax = currentPathSyntax()): string {
  if (syntax === 'windows') {
    const slashed = path.replace(/\\/g, '/');
    const encoded = encodeSegments(slashed);
    if (/^[A-Za-z]:/.test(slashed)) return 'file:///' + encoded.replace(/^([A-Za-z])%3A/, '$1:');
    if (slashed.startsWith('//')) return (/^\/\/localhost\//i.test(slashed) ? 'file://' : 'file:') + encoded;
  }
  const encoded = encodeSegments(syntax === 'windows' ? path.replace(/\\/g, '/') : path);
  return 'file://' + (encoded.startsWith('/') ? encoded : '/' + encoded);
}

export function fileUrlToPath(address: string, syntax: PathSyntax = currentPathSyntax()): string {
  if (!address.startsWith('file://')) return address;
  const rest = address.slice('file://'.length);
  const slash = rest.indexOf('/');
  if (slash < 0) throw new TypeError('Invalid file URL');
  const host = rest.slice(0, slash);
  const path = decodeURIComponent(rest.slice(slash));
  const local = host === '' || host.toLowerCase() === 'localhost';
  if (syntax === 'posix') {
    if (!local) throw new TypeError('Non-local file URL');
    return path;
  }
  const windowsPath = local ? path.replace(/^\/(?=[A-Za-z]:)/, '') : '//' + host + path;
  return windowsPath.replace(/\//g, '\\');
}

export function toAssetUrl(path: string, syntax: PathSyntax = currentPathSyntax()): string {
  const shell = getShell();
  if (shell && typeof shell.convertFileSrc === 'function') {
    try {
      return shell.convertFileSrc(path);
    } catch {
      // fall through to the address the asset protocol would give
    }
  }
  const origin = syntax === 'windows' ? 'http://asset.localhost' : 'asset://localhost';
  return origin + '/' + encodeURIComponent(path);
}

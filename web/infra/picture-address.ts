import { getShell } from './shell';

// The address every window puts into a picture's source (an img element, a CSS background) for a
// picture that may come from anywhere: covers, avatars, theme previews. The pages' image policy
// allows only the app's own files, local files and inline data, so that a theme's style sheet
// reaches nothing outside the app; pictures from the web go through the app's picture route,
// whose addresses only the page itself can make. Null means "no picture": show the fallback.
export function pictureAddress(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  let text = address.trim();
  if (text === '') return null;
  // Protocol-relative addresses from sources mean the web, not the app's own origin.
  if (text.startsWith('//')) text = 'https:' + text;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(text)?.[1]?.toLowerCase();
  // Relative addresses are the app's own files (the default cover).
  if (scheme === undefined) return text;
  if (scheme === 'data' || scheme === 'blob' || scheme === 'asset' || scheme === 'ulvo') return text;
  if (scheme !== 'http' && scheme !== 'https') return null;
  const shell = getShell();
  if (!shell || typeof shell.convertPictureSrc !== 'function') return null;
  try {
    return shell.convertPictureSrc(text);
  } catch {
    return null;
  }
}

// Media types of pack files by extension, and the inline data addresses made from them.

const TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  svg: 'image/svg+xml',
  woff: 'font/woff',
  woff2: 'font/woff2',
  ttf: 'font/ttf',
  otf: 'font/otf',
  mp3: 'audio/mpeg',
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  css: 'text/css',
  js: 'text/javascript',
  json: 'application/json',
  html: 'text/html',
  txt: 'text/plain',
};

function extension(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function assetTypeOfBytes(path: string): string {
  return TYPES[extension(path)] ?? 'application/octet-stream';
}

export function assetTypeOfText(path: string): string {
  return TYPES[extension(path)] ?? 'text/plain';
}

const CHUNK = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(start, start + CHUNK));
  }
  return btoa(binary);
}

export function bytesDataUrl(path: string, bytes: Uint8Array): string {
  return `data:${assetTypeOfBytes(path)};base64,${bytesToBase64(bytes)}`;
}

// SVG and HTML stay readable text; everything else is carried as its UTF-8 bytes.
export function textDataUrl(path: string, text: string): string {
  const type = assetTypeOfText(path);
  if (type === 'image/svg+xml' || type === 'text/html') {
    return `data:${type};charset=utf-8,${encodeURIComponent(text)}`;
  }
  return `data:${type};base64,${bytesToBase64(new TextEncoder().encode(text))}`;
}

// The backdrop (a blurred picture shown while a pack's background page loads) and the background
// page itself. A pack's own page runs in a frame sandboxed without same-origin: it has an opaque
// origin, so it can reach neither the bridge nor the app's storage. A page on the web is shown by
// the host behind this page, in a view of its own that shares neither this page's thread nor its
// network: a frame here would stall this page with every busy script or stuck media element of
// its own, and no rule on a frame can see the address a request really reaches.
import { invoke } from '../bridge';

const BACKDROP_ID = 'themepack-blurhash';
const FRAME_ID = 'themepack-iframe';
const FADE_MS = 400;
const BLURHASH_SIZE = 32;
// On the root while a page on the web shows behind this one: the page's own background steps aside.
const PAGE_BEHIND_ATTRIBUTE = 'data-background-page';
let pageBehind = false;

// A pack's own page is an inline document, which would take the app page's policy (with its local
// relay and the web's frames): it gets a policy of its own that lets it load only what it holds
// inline. The app's frame rules also keep it from taking itself to another address.
const PACK_PAGE_POLICY =
  "default-src 'none'; img-src data: blob:; media-src data: blob:; font-src data:; " +
  "style-src 'unsafe-inline' data:; script-src 'unsafe-inline' data: blob:; worker-src blob:; " +
  "form-action 'none'; base-uri 'none'";

/** The pack's page with its policy first, so that the parser meets it before anything it could load. */
function withPackPagePolicy(document: string): string {
  return `<meta http-equiv="Content-Security-Policy" content="${PACK_PAGE_POLICY}">` + document;
}

function coverWindow(element: HTMLElement, transition: string): void {
  Object.assign(element.style, {
    position: 'fixed',
    inset: '0',
    zIndex: '0',
    pointerEvents: 'none',
    transition,
  });
}

export function fadeOutBackdrop(): void {
  const element = document.getElementById(BACKDROP_ID);
  if (!element) return;
  element.removeAttribute('id');
  element.style.opacity = '0';
  const remove = () => element.remove();
  element.addEventListener('transitionend', remove, { once: true });
  setTimeout(remove, FADE_MS);
}

export function showBackdrop(blurHash: string): void {
  document.getElementById(BACKDROP_ID)?.remove();
  const block = document.createElement('div');
  block.id = BACKDROP_ID;
  coverWindow(block, 'opacity 0.3s ease-out');
  document.body.prepend(block);
  void import('blurhash')
    .then(({ decode }) => {
      const pixels = decode(blurHash, BLURHASH_SIZE, BLURHASH_SIZE);
      const canvas = document.createElement('canvas');
      canvas.width = BLURHASH_SIZE;
      canvas.height = BLURHASH_SIZE;
      Object.assign(canvas.style, { width: '100%', height: '100%', display: 'block' });
      const context = canvas.getContext('2d');
      if (!context) return;
      const image = context.createImageData(BLURHASH_SIZE, BLURHASH_SIZE);
      image.data.set(pixels);
      context.putImageData(image, 0, 0);
      block.appendChild(canvas);
    })
    .catch(() => undefined);
}

export function removeBackgroundFrame(): void {
  document.getElementById(FRAME_ID)?.remove();
  if (!pageBehind) return;
  pageBehind = false;
  document.documentElement.removeAttribute(PAGE_BEHIND_ATTRIBUTE);
  invoke('themepack_show_background_page', {}).catch((error: unknown) => {
    console.warn('[themepack] the background page stays:', error);
  });
}

function showPageBehind(address: string): void {
  pageBehind = true;
  document.documentElement.setAttribute(PAGE_BEHIND_ATTRIBUTE, '');
  invoke('themepack_show_background_page', { address }).then(fadeOutBackdrop, (error: unknown) => {
    console.warn('[themepack] no background page:', error);
    if (!pageBehind) return;
    pageBehind = false;
    document.documentElement.removeAttribute(PAGE_BEHIND_ATTRIBUTE);
  });
}

/** `source` is an http(s) address or an inline document. */
export function showBackgroundFrame(source: { address: string } | { document: string }): void {
  removeBackgroundFrame();
  if ('address' in source) {
    showPageBehind(source.address);
    return;
  }
  const frame = document.createElement('iframe');
  frame.id = FRAME_ID;
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('allow', 'autoplay; fullscreen');
  frame.setAttribute('scrolling', 'no');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  coverWindow(frame, 'opacity 0.3s ease-in');
  Object.assign(frame.style, { border: '0', width: '100%', height: '100%', opacity: '0' });
  frame.addEventListener(
    'load',
    () => {
      frame.style.opacity = '1';
      fadeOutBackdrop();
    },
    { once: true },
  );
  frame.srcdoc = withPackPagePolicy(source.document);
  document.body.prepend(frame);
}

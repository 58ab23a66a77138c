// The theme's background glow behind the main window, painted once into a bitmap of the window's
// size. The content area scrolls over it with a transparent background, so every scrolled frame
// repaints the glow beneath; radial gradients are worked out pixel by pixel each time, which on a
// machine that paints on the CPU cost about as much as everything else in a scrolled frame. A
// bitmap drawn at its own size is a plain copy. Layers of other kinds keep the theme's own CSS.

export interface GlowStop {
  color: string;
  offset: number;
}

export interface GlowLayer {
  /** Centre, as fractions of the window's width and height. */
  x: number;
  y: number;
  stops: GlowStop[];
}

/** A resolved colour's channels (0-255) and alpha (0-1), or null when it cannot be read. */
export type ColorReader = (color: string) => { r: number; g: number; b: number; a: number } | null;

/** Splits at commas outside parentheses. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (char === '(') depth += 1;
    else if (char === ')') depth -= 1;
    else if (char === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts;
}

const RADIAL = /^radial-gradient\((.*)\)$/s;
const CIRCLE_AT = /^circle\s+at\s+(-?[\d.]+)%\s+(-?[\d.]+)%$/;
const STOP = /^(.*\S)\s+(-?[\d.]+)%$/s;

function parseStops(parts: string[], readColor: ColorReader): GlowStop[] | null {
  const read = parts.map((part) => {
    const match = STOP.exec(part);
    const color = match ? readColor(match[1]) : null;
    return match && color ? { color, offset: Number(match[2]) / 100 } : null;
  });
  if (read.some((stop) => stop === null) || read.length < 2) return null;
  const stops = read as { color: NonNullable<ReturnType<ColorReader>>; offset: number }[];
  // A fully transparent stop takes its neighbour's hue: CSS blends towards it with premultiplied
  // alpha, a canvas gradient without, which would darken the fade towards "transparent" (black).
  return stops.map(({ color, offset }, index) => {
    const hue = color.a > 0 ? color : (stops[index - 1] ?? stops[index + 1]).color;
    return { color: `rgba(${hue.r}, ${hue.g}, ${hue.b}, ${color.a})`, offset };
  });
}

/**
 * The layers of a background image made only of "radial-gradient(circle at X% Y%, stops…)" with
 * percentage stops; null when any layer is of another kind. "none" has no layers.
 */
export function parseGlow(value: string, readColor: ColorReader): GlowLayer[] | null {
  const text = value.trim();
  if (text === '' || text === 'none') return [];
  const layers: GlowLayer[] = [];
  for (const layer of splitTopLevel(text)) {
    const body = RADIAL.exec(layer)?.[1];
    if (body === undefined) return null;
    const [shape, ...stopParts] = splitTopLevel(body);
    const centre = CIRCLE_AT.exec(shape.replace(/\s+/g, ' '));
    if (!centre) return null;
    const stops = parseStops(stopParts, readColor);
    if (!stops) return null;
    layers.push({ x: Number(centre[1]) / 100, y: Number(centre[2]) / 100, stops });
  }
  return layers;
}

/** A circle's default size reaches the corner farthest from its centre. */
export function farthestCorner(x: number, y: number, width: number, height: number): number {
  const dx = Math.max(x, width - x);
  const dy = Math.max(y, height - y);
  return Math.hypot(dx, dy);
}

function paintGlow(context: CanvasRenderingContext2D, layers: GlowLayer[], width: number, height: number) {
  // The first layer of a CSS background is on top: paint from the last.
  for (const layer of [...layers].reverse()) {
    const x = layer.x * width;
    const y = layer.y * height;
    const gradient = context.createRadialGradient(x, y, 0, x, y, farthestCorner(x, y, width, height));
    for (const stop of layer.stops) gradient.addColorStop(Math.min(Math.max(stop.offset, 0), 1), stop.color);
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
  }
}

const CHANNELS = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:\s*[,/]\s*([\d.]+))?\s*\)$/;
const SRGB = /^color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\s*\)$/;

/** Reads a colour as the engine resolves it (color-mix, named colours, variables already in). */
function documentColorReader(probe: HTMLElement): ColorReader {
  return (color) => {
    probe.style.color = '';
    probe.style.color = color;
    if (probe.style.color === '') return null;
    const resolved = getComputedStyle(probe).color;
    const rgb = CHANNELS.exec(resolved);
    if (rgb) return { r: Number(rgb[1]), g: Number(rgb[2]), b: Number(rgb[3]), a: Number(rgb[4] ?? 1) };
    const srgb = SRGB.exec(resolved);
    if (srgb) {
      const channel = (value: string) => Math.round(Math.min(Math.max(Number(value), 0), 1) * 255);
      return { r: channel(srgb[1]), g: channel(srgb[2]), b: channel(srgb[3]), a: Number(srgb[4] ?? 1) };
    }
    return null;
  };
}

/**
 * Keeps the body's background glow as a bitmap of the window's size, repainted when the window
 * is resized or the theme changes. Returns a function that stops it and gives the CSS back.
 */
export function installBackdrop(body: HTMLElement = document.body): () => void {
  const probe = document.createElement('span');
  probe.hidden = true;
  body.appendChild(probe);
  const readColor = documentColorReader(probe);
  let shownUrl: string | null = null;
  let painted = '';
  let generation = 0;

  const release = () => {
    body.style.removeProperty('background-image');
    body.style.removeProperty('background-size');
    if (shownUrl) URL.revokeObjectURL(shownUrl);
    shownUrl = null;
    painted = '';
  };

  const repaint = async () => {
    const value = getComputedStyle(body).getPropertyValue('--bg-image');
    const scale = window.devicePixelRatio || 1;
    const width = Math.round(window.innerWidth * scale);
    const height = Math.round(window.innerHeight * scale);
    const key = `${value}|${width}x${height}`;
    if (key === painted) return;
    const layers = parseGlow(value, readColor);
    if (!layers || layers.length === 0 || width === 0 || height === 0) {
      release();
      return;
    }
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return;
    paintGlow(context, layers, width, height);
    const mine = (generation += 1);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve));
    if (!blob || mine !== generation) return;
    const url = URL.createObjectURL(blob);
    // Swap only once the bitmap is decoded, so that the glow never blinks out while resizing.
    const image = new Image();
    image.src = url;
    await image.decode().catch(() => undefined);
    if (mine !== generation) {
      URL.revokeObjectURL(url);
      return;
    }
    const previous = shownUrl;
    body.style.setProperty('background-image', `url("${url}")`);
    body.style.setProperty('background-size', '100% 100%');
    shownUrl = url;
    painted = key;
    if (previous) URL.revokeObjectURL(previous);
  };

  let queued = false;
  const schedule = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      void repaint();
    });
  };

  // Themes arrive as style sheets, attributes of the root or the body, or a colour scheme change.
  const observer = new MutationObserver(schedule);
  observer.observe(document.head, { childList: true, subtree: true, characterData: true, attributes: true });
  observer.observe(document.documentElement, { attributes: true });
  observer.observe(body, { attributes: true, attributeFilter: ['class', 'data-theme'] });
  const scheme = window.matchMedia('(prefers-color-scheme: dark)');
  // Painting and encoding the bitmap takes a few tens of ms: while a resize goes on, the last one is
  // stretched, and the new size is painted once the window has kept still for a moment.
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const onResize = () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(schedule, 150);
  };
  window.addEventListener('resize', onResize);
  scheme.addEventListener('change', schedule);
  schedule();

  return () => {
    generation += 1;
    observer.disconnect();
    clearTimeout(resizeTimer);
    window.removeEventListener('resize', onResize);
    scheme.removeEventListener('change', schedule);
    probe.remove();
    release();
  };
}

// The scene's colours come from the page's theme variables, so the globe follows the theme the
// user picked. Colours here are sRGB channels in [0, 1].
import type { GenreFamily, SceneLayout } from './scene-nodes';

export type Rgb = readonly [number, number, number];

export interface SceneTheme {
  background: Rgb;
  brand: Rgb;
  text: Rgb;
  border: Rgb;
  accent: Rgb;
  light: boolean;
}

/** Named colours the parser knows, as 0xRRGGBB (the scene passes the renderer's own table). */
export type ColourNames = Readonly<Record<string, number>>;

const FALLBACK = {
  background: '#121212',
  brand: '#34d399',
  text: '#ffffff',
  border: '#6c8178',
  accent: '#fbbf24',
} as const;

const channel = (value: number): number => Math.min(1, Math.max(0, value / 255));
const fromHex = (value: number): Rgb => [
  ((value >> 16) & 255) / 255,
  ((value >> 8) & 255) / 255,
  (value & 255) / 255,
];

function parseRgbFunction(value: string): Rgb | null {
  const match = /^rgba?\((.*)\)$/i.exec(value);
  if (!match) return null;
  const parts = match[1].split(/[\s,/]+/).filter((part) => part !== '');
  if (parts.length < 3) return null;
  const channels = parts.slice(0, 3).map((part) => {
    const number = Number.parseFloat(part);
    if (!/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?%?$/i.test(part)) return Number.NaN;
    return part.endsWith('%') ? channel((number / 100) * 255) : channel(number);
  });
  return channels.every(Number.isFinite) ? (channels as unknown as Rgb) : null;
}

function parseHex(value: string): Rgb | null {
  const match = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(value);
  if (!match) return null;
  let digits = match[1];
  if (digits.length <= 4) digits = [...digits.slice(0, 3)].map((digit) => digit + digit).join('');
  return fromHex(Number.parseInt(digits.slice(0, 6), 16));
}

/** rgb()/rgba() by their three channels, else hex or a colour name; null when unreadable. */
export function parseColour(value: string | null | undefined, names: ColourNames): Rgb | null {
  const text = (value ?? '').trim();
  if (text === '') return null;
  const named = names[text.toLowerCase()];
  return parseRgbFunction(text) ?? parseHex(text) ?? (named === undefined ? null : fromHex(named));
}

export const isLightBackground = ([r, g, b]: Rgb): boolean => 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.25;

/** Reads the theme through `read` (a CSS custom property's value, or empty when unset). */
export function readSceneTheme(read: (name: string) => string, names: ColourNames): SceneTheme {
  const colour = (name: string, fallback: string): Rgb =>
    parseColour(read(name), names) ?? (parseHex(fallback) as Rgb);
  const background = colour('--color-bg-base', FALLBACK.background);
  const strongBorder = parseColour(read('--color-border-strong'), names);
  return {
    background,
    brand: colour('--color-text-brand', FALLBACK.brand),
    text: colour('--color-text-primary', FALLBACK.text),
    border: strongBorder ?? colour('--color-border-default', FALLBACK.border),
    accent: colour('--color-status-warn-fill', FALLBACK.accent),
    light: isLightBackground(background),
  };
}

export const mixRgb = (from: Rgb, to: Rgb, amount: number): Rgb => [
  from[0] + (to[0] - from[0]) * amount,
  from[1] + (to[1] - from[1]) * amount,
  from[2] + (to[2] - from[2]) * amount,
];

export interface NodeColourContext {
  theme: SceneTheme;
  layout: SceneLayout;
  highlighted: GenreFamily | null;
}

/** A node's colour: dimmed toward the background when another genre family is highlighted. */
export function nodeColour(
  node: { genreFamily: GenreFamily | null; popularity: number },
  { theme, layout, highlighted }: NodeColourContext,
): Rgb {
  const lit = highlighted === null || node.genreFamily === null || node.genreFamily === highlighted;
  if (!lit) return mixRgb(theme.brand, theme.background, theme.light ? 0.78 : 0.8);
  const colour = mixRgb(theme.brand, theme.accent, node.popularity * (layout === 'genres' ? 0.72 : 0.3));
  if (highlighted === null || theme.light) return colour;
  return colour.map((value) => Math.min(1, value * 1.22)) as unknown as Rgb;
}

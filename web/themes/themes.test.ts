import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BUILTIN_THEME_IDS, CURATED_THEME_IDS, internalThemeFiles } from './index';

const tokensCss = readFileSync(resolve(import.meta.dirname, '../styles/tokens.css'), 'utf8');
const defaultTokens = new Set([...tokensCss.matchAll(/^\s*(--[\w-]+):/gm)].map((m) => m[1]));
const colourTokens = [...defaultTokens].filter((name) => name.startsWith('--color-'));
const shadowTokens = [...defaultTokens].filter((name) => name.startsWith('--shadow-'));

function declarations(css: string): Map<string, string> {
  const body = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const match = /^\s*:root\s*\{([\s\S]*)\}\s*$/.exec(body);
  if (!match) throw new Error('sheet is not a single :root block');
  const out = new Map<string, string>();
  for (const m of match[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g))
    out.set(m[1], m[2].replace(/\s+/g, ' ').trim());
  return out;
}

function pack(prefix: string, id: string) {
  const config = JSON.parse(internalThemeFiles[`/res/${prefix}/${id}/config.json`]);
  const tokens = declarations(internalThemeFiles[`/res/${prefix}/${id}/index.css`]);
  return { config, tokens };
}

const allPacks = [
  ...BUILTIN_THEME_IDS.map((id) => ['builtin-themes', id] as const),
  ...CURATED_THEME_IDS.map((id) => ['theme-store/curated', id] as const),
];

describe('internal theme packs', () => {
  it.each(allPacks)('%s/%s only overrides known tokens and is authored by tovrek', (prefix, id) => {
    const { config, tokens } = pack(prefix, id);
    expect(config.name).toEqual(expect.any(String));
    expect(config.author).toBe('tovrek');
    const unknown = [...tokens.keys()].filter((name) => !defaultTokens.has(name));
    expect(unknown).toEqual([]);
  });

  it.each([
    ['light', '浅色', '#F8F9FA'],
    ['pure-black', '纯黑', '#000000'],
  ])('built-in %s is named %s with preview %s and no version or thumbnail', (id, name, preview) => {
    const { config } = pack('builtin-themes', id);
    expect(config).toMatchObject({ name, preview });
    expect(config.version).toBeUndefined();
    expect(config.thumb).toBeUndefined();
  });

  it('light overrides every colour token, the glow and the shadows', () => {
    const { tokens } = pack('builtin-themes', 'light');
    expect(colourTokens.filter((name) => !tokens.has(name))).toEqual([]);
    expect(shadowTokens.filter((name) => !tokens.has(name))).toEqual([]);
    expect(tokens.get('--color-bg-base')).toBe('rgb(248, 249, 250)');
    expect(tokens.get('--bg-image')).toContain('var(--color-fill-brand) 7%');
  });

  it('pure-black casts no shadow, has no glow and keeps the default text colours', () => {
    const { tokens } = pack('builtin-themes', 'pure-black');
    for (const name of shadowTokens) expect(tokens.get(name)).toBe('none');
    expect(tokens.get('--bg-image')).toBe('none');
    expect(tokens.has('--color-text-primary')).toBe(false);
    expect(tokens.get('--color-text-brand')).toBe('rgb(167, 139, 250)');
  });

  it('the default glow follows the brand fill', () => {
    const glow = declarations(tokensCss).get('--bg-image') ?? '';
    expect(glow.match(/color-mix\(in srgb, var\(--color-fill-brand\)/g)).toHaveLength(2);
  });

  it.each([
    ['paper-light', 'rgb(248, 244, 237)', 'rgb(228, 108, 79)', 'rgb(52, 42, 34)', [10, 18, 24, 28, 28]],
    ['aurora-night', 'rgb(8, 15, 27)', 'rgb(52, 211, 196)', 'rgb(241, 248, 255)', [10, 18, 24, 28, 30]],
    ['silk-motion', 'rgb(244, 246, 250)', 'rgb(239, 91, 122)', 'rgb(26, 33, 44)', [10, 16, 22, 26, 30]],
    ['pulse-grid', 'rgb(12, 14, 18)', 'rgb(79, 163, 255)', 'rgb(244, 247, 251)', [8, 10, 14, 18, 22]],
    ['hype-wave', 'rgb(16, 16, 14)', 'rgb(198, 255, 44)', 'rgb(248, 249, 239)', [10, 14, 18, 22, 24]],
  ])('curated %s carries its key values and a thumbnail', (id, base, brand, text, radii) => {
    const { config, tokens } = pack('theme-store/curated', id);
    expect(config).toMatchObject({ version: '1.0.0', preview: '@/thumb.svg', thumb: '@/thumb.svg' });
    expect(internalThemeFiles[`/res/theme-store/curated/${id}/thumb.svg`]).toMatch(/^<svg /);
    expect(colourTokens.filter((name) => !tokens.has(name))).toEqual([]);
    expect(shadowTokens.filter((name) => !tokens.has(name))).toEqual([]);
    expect([
      tokens.get('--color-bg-base'),
      tokens.get('--color-fill-brand'),
      tokens.get('--color-text-primary'),
    ]).toEqual([base, brand, text]);
    const names = ['control', 'card', 'panel', 'modal', 'artwork'].map((r) => tokens.get(`--radius-${r}`));
    expect(names).toEqual(radii.map((r) => `${r}px`));
  });
});

describe('full-screen player palette', () => {
  it('pins the dark default values of the text, neutral fill and default border tokens', () => {
    const sheet = readFileSync(resolve(import.meta.dirname, '../styles/fullscreen-palette.css'), 'utf8');
    const scoped = [...sheet.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]);
    const defaults = declarations(tokensCss);
    for (const [name, value] of scoped) {
      if (name === '--color-bg-fullscreen') expect(value).toBe('rgb(9, 9, 11)');
      else expect([name, value]).toEqual([name, defaults.get(name)]);
    }
    expect(scoped.map(([name]) => name)).toEqual(
      expect.arrayContaining(['--color-text-primary', '--color-fill-neutral', '--color-border-default']),
    );
  });
});

import { describe, expect, it } from 'vitest';
import { nodeColour, parseColour, readSceneTheme, type SceneTheme } from './scene-theme';

const names = { rebeccapurple: 0x663399, white: 0xffffff };

describe('theme colours', () => {
  it.each([
    ['rgb(255, 0, 51)', [1, 0, 0.2]],
    ['rgba(0, 255, 0, 0.5)', [0, 1, 0]],
    ['rgb(0 0 255 / 40%)', [0, 0, 1]],
    ['rgb(100%, 50%, 0%)', [1, 0.5, 0]],
    ['#fff', [1, 1, 1]],
    ['#33669980', [0.2, 0.4, 0.6]],
    ['RebeccaPurple', [0.4, 0.2, 0.6]],
    ['  #000000  ', [0, 0, 0]],
  ])('reads %s', (value, expected) => {
    const colour = parseColour(value, names);
    expect(colour).not.toBeNull();
    colour?.forEach((channel, i) => expect(channel).toBeCloseTo(expected[i], 3));
  });

  it.each(['', 'rgb(1, 2)', 'rgb(a, b, c)', '#12', 'var(--x)', 'nocolour', 'hsl(0 0% 0%)'])(
    'rejects %j',
    (value) => {
      expect(parseColour(value, names)).toBeNull();
    },
  );

  it('falls back per variable and detects a light background', () => {
    const values: Record<string, string> = {
      '--color-bg-base': 'rgb(250, 250, 250)',
      '--color-text-brand': 'garbage',
      '--color-border-default': '#102030',
    };
    const theme = readSceneTheme((name) => values[name] ?? '', names);
    expect(theme.light).toBe(true);
    expect(theme.brand.map((v) => Math.round(v * 255))).toEqual([0x34, 0xd3, 0x99]);
    expect(theme.border.map((v) => Math.round(v * 255))).toEqual([0x10, 0x20, 0x30]);
    expect(theme.accent.map((v) => Math.round(v * 255))).toEqual([0xfb, 0xbf, 0x24]);
    const dark = readSceneTheme(() => '', names);
    expect(dark.light).toBe(false);
    expect(dark.background.map((v) => Math.round(v * 255))).toEqual([0x12, 0x12, 0x12]);
    const strong = readSceneTheme((name) => (name === '--color-border-strong' ? 'white' : '#000'), names);
    expect(strong.border).toEqual([1, 1, 1]);
  });
});

describe('node colours', () => {
  const theme: SceneTheme = {
    background: [0, 0, 0],
    brand: [0.5, 0.5, 0],
    text: [1, 1, 1],
    border: [0.5, 0.5, 0.5],
    accent: [0, 0.5, 1],
    light: false,
  };
  const popular = { genreFamily: '摇滚' as const, popularity: 1 };

  it.each([
    ['globe, nothing highlighted', { layout: 'globe', highlighted: null }, popular, [0.35, 0.5, 0.3]],
    ['genres, nothing highlighted', { layout: 'genres', highlighted: null }, popular, [0.14, 0.5, 0.72]],
    [
      'the highlighted family, dark theme',
      { layout: 'globe', highlighted: '摇滚' },
      popular,
      [0.427, 0.61, 0.366],
    ],
    ['another family', { layout: 'globe', highlighted: '古典' }, popular, [0.1, 0.1, 0]],
    [
      'a domestic node stays lit',
      { layout: 'globe', highlighted: '古典' },
      { genreFamily: null, popularity: 0 },
      [0.61, 0.61, 0],
    ],
  ] as const)('%s', (_, context, node, expected) => {
    const colour = nodeColour(node, { theme, ...context });
    colour.forEach((channel, i) => expect(channel).toBeCloseTo(expected[i], 3));
  });

  it('dims a little less and never brightens in a light theme', () => {
    const light = { ...theme, light: true, background: [1, 1, 1] as const };
    const other = nodeColour(popular, { theme: light, layout: 'globe', highlighted: '古典' });
    other.forEach((channel, i) => expect(channel).toBeCloseTo([0.89, 0.89, 0.78][i], 3));
    const own = nodeColour(popular, { theme: light, layout: 'globe', highlighted: '摇滚' });
    own.forEach((channel, i) => expect(channel).toBeCloseTo([0.35, 0.5, 0.3][i], 3));
  });
});

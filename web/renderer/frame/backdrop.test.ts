import { describe, expect, it } from 'vitest';
import { farthestCorner, parseGlow, type ColorReader } from './backdrop';

// Stands in for the engine: knows a few resolved colours, as getComputedStyle would give them.
const readColor: ColorReader = (color) => {
  const known: Record<string, { r: number; g: number; b: number; a: number }> = {
    'rgba(59, 130, 246, 0.05)': { r: 59, g: 130, b: 246, a: 0.05 },
    'color-mix(in srgb, rgb(52, 211, 153) 12%, transparent)': { r: 52, g: 211, b: 153, a: 0.12 },
    transparent: { r: 0, g: 0, b: 0, a: 0 },
  };
  return known[color] ?? null;
};

describe('parseGlow', () => {
  it('reads corner glows, with a fade to transparent keeping the glow colour', () => {
    const value = `
      radial-gradient(
        circle at 0% 0%,
        color-mix(in srgb, rgb(52, 211, 153) 12%, transparent) 0%,
        transparent 50%
      ),
      radial-gradient(circle at 100% 30%, rgba(59, 130, 246, 0.05) 0%, transparent 50%)`;
    expect(parseGlow(value, readColor)).toEqual([
      {
        x: 0,
        y: 0,
        stops: [
          { color: 'rgba(52, 211, 153, 0.12)', offset: 0 },
          { color: 'rgba(52, 211, 153, 0)', offset: 0.5 },
        ],
      },
      {
        x: 1,
        y: 0.3,
        stops: [
          { color: 'rgba(59, 130, 246, 0.05)', offset: 0 },
          { color: 'rgba(59, 130, 246, 0)', offset: 0.5 },
        ],
      },
    ]);
  });

  it.each([
    [
      'a linear layer',
      'radial-gradient(circle at 0% 0%, transparent 0%, transparent 50%), linear-gradient(160deg, transparent 0%, transparent 60%)',
    ],
    ['an ellipse', 'radial-gradient(ellipse at 10% 0%, transparent 0%, transparent 50%)'],
    ['a repeating layer', 'repeating-linear-gradient(0deg, transparent 0 1px, transparent 1px 32px)'],
    ['a stop in pixels', 'radial-gradient(circle at 0% 0%, transparent 0px, transparent 50%)'],
    ['a colour the engine cannot read', 'radial-gradient(circle at 0% 0%, nonsense 0%, transparent 50%)'],
    ['an image', 'url("glow.png")'],
  ])('leaves the theme its own CSS for %s', (_, value) => {
    expect(parseGlow(value, readColor)).toBeNull();
  });

  it('has nothing to paint for none', () => {
    expect(parseGlow(' none ', readColor)).toEqual([]);
  });
});

describe('farthestCorner', () => {
  it.each([
    [0, 0, 300, 400, 500],
    [300, 0, 300, 400, 500],
    [100, 100, 400, 500, Math.hypot(300, 400)],
  ])('from (%d, %d) in %d x %d reaches %d', (x, y, width, height, radius) => {
    expect(farthestCorner(x, y, width, height)).toBeCloseTo(radius);
  });
});

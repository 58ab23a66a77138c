import { describe, expect, it } from 'vitest';
import { assetRefPath, collectAssetRefs, replaceAssetRefs } from './asset-refs';
import { bytesDataUrl, textDataUrl } from './asset-types';
import { themePackHash } from './pack-hash';

describe('themePackHash', () => {
  it.each([
    ['abc', '1a47e90b3'],
    ['', '811c9dc50'],
  ])('hashes %j as %s', (text, hash) => {
    expect(themePackHash(text)).toBe(hash);
  });

  it('tells texts apart by content and by length', () => {
    expect(themePackHash('{"name":"a"}')).not.toBe(themePackHash('{"name":"b"}'));
    expect(themePackHash('中文').endsWith('2')).toBe(true);
  });
});

describe('asset references', () => {
  it('collects url(), quoted url(), src, href and @import references once each', () => {
    const css = `@import "@/more.css";
      a { background: url(@/bg.png) } b { background: url( '@/bg.png' ) }
      c { mask: url("@/img/m.svg") } d { background: url(https://x/y.png) }`;
    const html = `<img src="@/a.png"><link href='@/s.css'>`;
    expect(collectAssetRefs(css).sort()).toEqual(['@/bg.png', '@/img/m.svg', '@/more.css']);
    expect(collectAssetRefs(html).sort()).toEqual(['@/a.png', '@/s.css']);
  });

  it.each([
    ['@/bg.png', 'bg.png'],
    ['@/img//a\\b.png', 'img/a/b.png'],
    ['@//abs.png', 'abs.png'],
    ['@/../x.png', null],
    ['@/a/../../x.png', null],
    ['@/a/..', null],
    ['@/C:/x.png', null],
    ['@/', null],
  ])('%s names %s', (reference, path) => {
    expect(assetRefPath(reference)).toBe(path);
  });

  it('replaces whole references only, longest first', () => {
    const css = 'a{background:url(@/bg)} b{background:url("@/bg.png")} c{content:"@/bg.png.txt"}';
    const out = replaceAssetRefs(
      css,
      new Map([
        ['@/bg', 'data:A'],
        ['@/bg.png', 'data:B'],
      ]),
    );
    expect(out).toBe('a{background:url(data:A)} b{background:url("data:B")} c{content:"@/bg.png.txt"}');
  });
});

describe('data addresses', () => {
  it('keeps SVG as percent-encoded text and carries other files as base64', () => {
    expect(textDataUrl('thumb.svg', '<svg a="1"/>')).toBe(
      'data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%221%22%2F%3E',
    );
    expect(textDataUrl('x.css', 'é')).toBe('data:text/css;base64,w6k=');
    expect(bytesDataUrl('A.PNG', Uint8Array.of(1, 2, 3))).toBe('data:image/png;base64,AQID');
    expect(bytesDataUrl('x.bin', Uint8Array.of(0))).toBe('data:application/octet-stream;base64,AA==');
    const large = new Uint8Array(70_000).fill(65);
    expect(atob(bytesDataUrl('x.txt', large).split(',')[1]).length).toBe(70_000);
  });
});

import { describe, expect, it } from 'vitest';
import { createDefaultDocument } from './document';
import { serializeSheetDocument } from './serialize';
import { relations } from './test-support';
import type { MusicSheetDocument } from './types';

function documentWith(count: number): MusicSheetDocument {
  const doc = createDefaultDocument(1);
  doc.relations = relations('favorite', count);
  for (const relation of doc.relations) {
    const id = relation.musicId;
    doc.items[`netease\u0000${id}`] = {
      platform: 'netease',
      id,
      title: `"引号" ${id}\n`,
      artist: '',
      album: '',
      duration: null,
      artwork: null,
      raw: JSON.stringify({ platform: 'netease', id }),
    };
  }
  return doc;
}

describe('serializeSheetDocument', () => {
  it.each([0, 1, 4500])('writes the same document as JSON.stringify with %i songs', async (count) => {
    const doc = { ...documentWith(count), extra: { kept: true } } as MusicSheetDocument;
    expect(JSON.parse((await serializeSheetDocument(doc, async () => {})).join(''))).toEqual(
      JSON.parse(JSON.stringify(doc)),
    );
  });

  it('writes the lists as they were when it started, while edits go on between slices', async () => {
    const doc = documentWith(4500);
    const expected = JSON.parse(JSON.stringify(doc));
    let turns = 0;
    const editBetweenSlices = async () => {
      turns += 1;
      doc.relations = doc.relations.filter((r) => r.musicId !== String(turns));
      doc.items[`netease\u0000new-${turns}`] = { ...doc.items['netease\u00000'], id: `new-${turns}` };
    };
    const text = (await serializeSheetDocument(doc, editBetweenSlices, 0)).join('');
    expect(turns).toBeGreaterThan(2);
    expect(JSON.parse(text).relations).toEqual(expected.relations);
    expect(Object.keys(JSON.parse(text).items).filter((key) => key.includes('new'))).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { createDefaultDocument } from './document';
import { RelationList } from './relation-list';
import { SheetDocumentWriter, serializeSheetDocument } from './serialize';
import { SongMap } from './song-map';
import { asWritten, relations } from './test-support';
import type { MusicSheetDocument } from './types';

function documentWith(count: number): MusicSheetDocument {
  const doc = createDefaultDocument(1);
  doc.relations = RelationList.EMPTY.append(relations('favorite', count));
  for (const relation of doc.relations) {
    const id = relation.musicId;
    doc.items.set('netease', id, {
      platform: 'netease',
      id,
      title: `"引号" ${id}\n`,
      artist: '',
      album: '',
      duration: null,
      artwork: null,
      raw: JSON.stringify({ platform: 'netease', id }),
    });
  }
  return doc;
}

describe('serializeSheetDocument', () => {
  it.each([0, 1, 4500])('writes the same document as JSON.stringify with %i songs', async (count) => {
    const doc = { ...documentWith(count), extra: { kept: true } } as MusicSheetDocument;
    expect(JSON.parse((await serializeSheetDocument(doc, async () => {})).join(''))).toEqual(asWritten(doc));
  });

  it('writes the lists as they were when it started, while edits go on between slices', async () => {
    const doc = documentWith(4500);
    const expected = asWritten(doc) as { relations: unknown[]; items: Record<string, unknown> };
    let turns = 0;
    const editBetweenSlices = async () => {
      turns += 1;
      doc.relations = doc.relations.without((r) => r.musicId === String(turns));
      doc.items.set('netease', `new-${turns}`, { ...doc.items.get('netease', 0)!, id: `new-${turns}` });
    };
    const written = JSON.parse((await serializeSheetDocument(doc, editBetweenSlices, 0)).join(''));
    expect(turns).toBeGreaterThan(2);
    expect(written.relations).toEqual(expected.relations);
    // Every song the relations name is there; songs stored meanwhile may be too.
    expect(written.items).toMatchObject(expected.items);
  });
});

describe('SheetDocumentWriter', () => {
  const text = (pieces: Array<string | Uint8Array>) =>
    pieces.map((piece) => (typeof piece === 'string' ? piece : new TextDecoder().decode(piece))).join('');

  // Each save after the first reuses what did not change; whatever changed, the text is the
  // whole document as it is now.
  it('writes each state whole, also when it reuses the pieces of an earlier save', async () => {
    const writer = new SheetDocumentWriter(async () => {}, 0);
    const doc = documentWith(2600);
    const edits: Array<[string, () => void]> = [
      ['nothing', () => {}],
      [
        'a reorder',
        () =>
          (doc.relations = RelationList.EMPTY.append(
            doc.relations.toArray().map((r, i) => ({ ...r, sortOrder: -i })),
          )),
      ],
      [
        'a refreshed song',
        () => doc.items.set('netease', 1700, { ...doc.items.get('netease', 1700)!, title: '新' }),
      ],
      ['a song removed early in the list', () => doc.items.delete('netease', 3)],
      ['a song added', () => doc.items.set('netease', 'x', { ...doc.items.get('netease', 0)!, id: 'x' })],
      [
        'a song of another platform',
        () => doc.items.set('qq', 'x', { ...doc.items.get('netease', 0)!, platform: 'qq' }),
      ],
      ['a renamed sheet', () => (doc.sheets = doc.sheets.map((s) => ({ ...s, title: s.title + '!' })))],
      ['everything gone', () => ((doc.relations = RelationList.EMPTY), (doc.items = new SongMap()))],
    ];
    for (const asBytes of [false, true]) {
      for (const [what, edit] of edits) {
        edit();
        expect(JSON.parse(text(await writer.write(doc, asBytes))), what).toEqual(asWritten(doc));
      }
    }
  });

  it('makes again only the pieces whose records changed', async () => {
    const writer = new SheetDocumentWriter(async () => {}, 0);
    const doc = documentWith(2600);
    const first = await writer.write(doc, true);
    doc.items.set('netease', 1700, { ...doc.items.get('netease', 1700)!, title: '新' });
    const second = await writer.write(doc, true);
    // Slices of relations and songs are tens of kilobytes; the head and the commas are small.
    const slices = (pieces: Array<string | Uint8Array>) => pieces.filter((piece) => piece.length > 5000);
    const made = slices(second).filter((piece) => !first.includes(piece));
    expect(slices(second).length).toBeGreaterThan(5);
    expect(made).toHaveLength(1);
    expect(new TextDecoder().decode(made[0] as Uint8Array)).toContain('"新"');
  });

  it('makes again only the chunk of relations a change touched', async () => {
    const writer = new SheetDocumentWriter(async () => {}, 0);
    const doc = documentWith(2600);
    const first = await writer.write(doc, true);
    doc.relations = doc.relations.append(relations('favorite', 1, 0));
    doc.relations = doc.relations.without((r) => r.musicId === '1200');
    const second = await writer.write(doc, true);
    expect(JSON.parse(text(second))).toEqual(asWritten(doc));
    const relationPieces = second.filter((piece) => text([piece]).includes('"sheetId"'));
    const made = relationPieces.filter((piece) => !first.includes(piece));
    expect(relationPieces.length).toBeGreaterThan(4);
    expect(made).toHaveLength(2);
  });

  it('makes again only the slice of songs a new song goes into, among songs of two platforms', async () => {
    const writer = new SheetDocumentWriter(async () => {}, 0);
    const doc = documentWith(2600);
    for (let n = 0; n < 600; n += 1)
      doc.items.set('qq', n, { ...doc.items.get('netease', n)!, platform: 'qq' });
    const first = await writer.write(doc, true);
    doc.items.set('netease', 'x', { ...doc.items.get('netease', 0)!, id: 'x' });
    const second = await writer.write(doc, true);
    expect(JSON.parse(text(second))).toEqual(asWritten(doc));
    const songPieces = second.filter((piece) => text([piece]).includes('\\u0000'));
    const made = songPieces.filter((piece) => !first.includes(piece));
    expect(songPieces.length).toBeGreaterThan(30);
    expect(made.map((piece) => text([piece]).includes('"id":"x"'))).toEqual([true]);
  });
});

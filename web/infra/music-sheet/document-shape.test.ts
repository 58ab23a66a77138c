import { describe, expect, it } from 'vitest';
import { isSheetDocument } from './document-shape';
import { Slicer } from './slicer';

const sheet = {
  id: 'keep',
  title: 'Keep',
  artwork: null,
  description: null,
  type: 'user',
  folderPath: null,
  sortOrder: 0,
  createdAt: 1,
  updatedAt: 1,
};
const relation = { sheetId: 'keep', platform: 'kw', musicId: '7', sortOrder: 0, addedAt: 1 };
const song = {
  platform: 'kw',
  id: '7',
  title: 'T',
  artist: 'A',
  album: '',
  duration: null,
  artwork: null,
  raw: '{"platform":"kw","id":"7"}',
};
const starred = {
  platform: 'kw',
  id: '9',
  title: null,
  artwork: null,
  raw: '{}',
  sortOrder: 0,
  starredAt: 1,
};
const written = { sheets: [sheet], relations: [relation], items: { 'kw\u00007': song }, starred: [starred] };

const check = (value: unknown) => isSheetDocument(value, new Slicer({ yieldTurn: async () => {} }));

describe('the sheet file as the store writes it', () => {
  it.each([
    ['a document the store wrote', written],
    ['an empty object (every member at its default)', {}],
    ['a hand-written sheet without its empty fields', { sheets: [{ ...sheet, artwork: undefined }] }],
  ])('accepts %s', async (_name, value) => {
    await expect(check(value)).resolves.toBe(true);
  });

  it.each([
    ['"sheets" an object', { ...written, sheets: { Keep: sheet } }],
    ['"relations" a text', { ...written, relations: 'none' }],
    ['"items" a list', { ...written, items: [song] }],
    ['"starred" null', { ...written, starred: null }],
    ['a sheet with a numeric title', { ...written, sheets: [{ ...sheet, title: 5 }] }],
    ['a sheet of an unknown type', { ...written, sheets: [{ ...sheet, type: 'smart' }] }],
    ['a relation without its order', { ...written, relations: [{ ...relation, sortOrder: 'first' }] }],
    ['a relation with a numeric song id', { ...written, relations: [{ ...relation, musicId: 7 }] }],
    ['a song stored under another key', { ...written, items: { 'kw\u00008': song } }],
    ['a song that is a text', { ...written, items: { 'kw\u00007': 'T' } }],
    ['a starred sheet without its copy', { ...written, starred: [{ ...starred, raw: null }] }],
  ])('refuses %s', async (_name, value) => {
    await expect(check(value)).resolves.toBe(false);
  });
});

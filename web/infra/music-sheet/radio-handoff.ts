import { kvStore } from '../storage';
import { deleteItem, isHiddenRelation, parseRaw, relationItem } from './document';
import { stationsOf, isRadioStationRecord } from './radio-station';
import { SongMap } from './song-map';
import type { MusicSheetStore } from './store';
import { LEGACY_RADIO_SHEET_ID, type SheetRelation } from './types';

const MIGRATED_KEY = 'radioFavoritesMigrated';
const DOMESTIC_KEY = 'domesticRadioFavorites';
const GLOBAL_KEY = 'globalRadioFavorites';

function legacyFirst(a: SheetRelation, b: SheetRelation): number {
  const rank = (r: SheetRelation) => (r.sheetId === LEGACY_RADIO_SHEET_ID ? 0 : 1);
  return (
    rank(a) - rank(b) ||
    (a.sheetId < b.sheetId ? -1 : a.sheetId > b.sheetId ? 1 : 0) ||
    a.sortOrder - b.sortOrder
  );
}

// Radio stations kept in sheets by an older version move to the radio favourites, once.
export async function moveLegacyRadioFavorites(store: MusicSheetStore): Promise<void> {
  const doc = await store.doc();
  const hidden = doc.relations.filter(isHiddenRelation);
  const hasLegacySheet = doc.sheets.some((s) => s.id === LEGACY_RADIO_SHEET_ID);
  if (hidden.length === 0 && !hasLegacySheet) return;

  if (hidden.length > 0 && (await kvStore.get(MIGRATED_KEY)) !== true) {
    const moved: unknown[] = [];
    for (const relation of [...hidden].sort(legacyFirst)) {
      const item = parseRaw(relationItem(doc, relation));
      if (
        item &&
        isRadioStationRecord(item) &&
        item.platform === relation.platform &&
        item.id === relation.musicId
      ) {
        moved.push(item);
      }
    }
    const [domestic, global] = await Promise.all([
      kvStore.get<unknown>(DOMESTIC_KEY),
      kvStore.get<unknown>(GLOBAL_KEY),
    ]);
    const existing = (list: unknown) => (Array.isArray(list) ? list : []);
    await kvStore.setMany([
      [DOMESTIC_KEY, stationsOf('radio-domestic', [...existing(domestic), ...moved])],
      [GLOBAL_KEY, stationsOf('radio-browser', [...existing(global), ...moved])],
      [MIGRATED_KEY, true],
    ]);
  }

  // The document may have changed while the favourites were written.
  const current = await store.doc();
  const moved = current.relations.filter(isHiddenRelation);
  current.relations = current.relations.without(isHiddenRelation);
  current.sheets = current.sheets.filter((s) => s.id !== LEGACY_RADIO_SHEET_ID);
  const stillNamed = new SongMap<true>();
  for (const r of current.relations) stillNamed.set(r.platform, r.musicId, true);
  for (const r of moved)
    if (!stillNamed.has(r.platform, r.musicId)) deleteItem(current, r.platform, r.musicId);
  store.changed();
}

// What a sync round may take as the state both sides last agreed on, and so whether it may carry
// removals from one side to the other. A removal is trusted only where the record of the last sync
// provably describes both the library and the server's file as they are now; anything less is
// merged as a union (nothing removed) and the user is told what was kept back and why.

/** The last sync's record with this server and user. */
export interface RoundRecord {
  /** The shape hash of the sheets that sync left on both sides. */
  hash: string;
  /** The server file's upload count as that sync left it. */
  generation: number;
}

/** The server's file as this round read it. */
export interface RoundRemote {
  /** The shape hash of its sheets as taken in (radio entries and repeats dropped). */
  hash: string;
  /** The shape hash of its sheets as written, where taking them in changed them. */
  writtenHash: string | null;
  generation: number;
  /** The shape hashes of the files it was made from, newest first (empty where it names none). */
  lineage: readonly string[];
  songs: number;
}

export interface RoundFacts {
  /** Null for a first sync with this server and user. */
  record: RoundRecord | null;
  /** The mark saved with the library; null where it has none. */
  mark: string | null;
  localSongs: number;
  /** Null where the server has no backup yet. */
  remote: RoundRemote | null;
}

export type DistrustReason =
  // No sync with this server and user has been recorded here.
  | 'no-record'
  // The library is not the one the record was saved with: it was reset, repaired, restored by
  // hand, saved by a build that kept no mark, or its save never happened.
  | 'library-changed'
  // Every song of the library is gone while the server holds some: a library the app had to
  // start afresh looks just like one the user emptied.
  | 'library-empty'
  // The server's file carries no upload count: a device not yet updated wrote it.
  | 'server-unversioned'
  // The server's file carries an upload count but names none of its makings: a device on a build
  // before them wrote it, or the server dropped the field.
  | 'server-unnamed'
  // The server's file is older than the record: a copy put back on the server.
  | 'server-older'
  // The server's file is neither the recorded one nor shown to be made from it: an upload of
  // another device that replaced this device's one unseen, or a file of an older build.
  | 'server-unrelated'
  // No file on the server: nothing there to remove from.
  | 'server-missing';

export type RoundTrust = { trusted: true } | { trusted: false; why: DistrustReason };

const distrust = (why: DistrustReason): RoundTrust => ({ trusted: false, why });

// The server's file is the recorded one: it holds exactly the sheets the record describes.
function holdsRecord(remote: RoundRemote, record: RoundRecord): boolean {
  return remote.hash === record.hash || remote.writtenHash === record.hash;
}

/** Whether this round may remove what one side lacks of the record, and why not where it may not. */
export function decideTrust(facts: RoundFacts): RoundTrust {
  const { record, remote } = facts;
  if (record === null) return distrust('no-record');
  if (facts.mark !== record.hash) return distrust('library-changed');
  if (remote === null) return distrust('server-missing');
  if (facts.localSongs === 0 && remote.songs > 0) return distrust('library-empty');
  // Whatever its count says, a file that holds the recorded sheets is the recorded state.
  if (holdsRecord(remote, record)) return { trusted: true };
  if (record.generation > 0 && remote.generation === 0) return distrust('server-unversioned');
  if (remote.generation < record.generation) return distrust('server-older');
  // At an equal or higher count only a file that names the recorded one among its makings is
  // known to come from it: a server that writes an upload over a version it did not check can
  // leave another device's file under the count this device recorded.
  if (remote.lineage.includes(record.hash)) return { trusted: true };
  return distrust(remote.lineage.length === 0 ? 'server-unnamed' : 'server-unrelated');
}

// How many makings a file names: a device finds the file it last synced with among them after
// months away while others synced on every change (an upload per burst of edits), so that the
// removals made meanwhile reach it instead of being undone by a merge. About 100 kB at the limit.
export const LINEAGE_LIMIT = 4096;

/** The makings an upload names: the file it replaces (where read), then that file's own. */
export function lineageAfter(parent: string | null, parentLineage: readonly string[]): string[] {
  const list = parent === null ? [...parentLineage] : [parent, ...parentLineage.filter((h) => h !== parent)];
  return list.slice(0, LINEAGE_LIMIT);
}

/** Why a removal is kept back: the round's distrust, or what this device knows of the server. */
export type KeptReason = DistrustReason | 'server-drops-fields';

const WHY_KEPT: Record<KeptReason, string> = {
  'server-drops-fields':
    '此 WebDAV 服务器会去掉备份文件中的版本和来源字段（本设备上传后读回时发现），无法确认服务器上的备份来自上次同步',
  'no-record': '这是本设备与此服务器的第一次同步',
  'library-changed':
    '本地歌单文件与上次同步时的记录不符（歌单文件曾被修复、从备份恢复、从旧副本恢复或由旧版本保存）',
  'library-empty': '本地已没有任何歌曲',
  'server-unversioned':
    '服务器上的备份没有版本信息：它由尚未更新的设备写入，或此 WebDAV 服务器去掉了文件中的版本字段',
  'server-unnamed':
    '服务器上的备份没有记录它由哪个版本而来：它由尚未更新到最新版本的设备写入，或此 WebDAV 服务器去掉了文件中的来源字段',
  'server-older': '服务器上的备份比上次同步时的旧（可能是从旧副本恢复的）',
  'server-unrelated':
    '服务器上的备份不是上次同步时的版本，也无法确认由它而来（可能被其他设备的上传覆盖，或本设备太久没有同步）',
  'server-missing': '服务器上没有备份文件',
};

/** Removals one side made since the record that a round did not carry over. */
export interface KeptBack {
  /** Removed here, still on the server. */
  hereSongs: number;
  hereSheets: number;
  /** Removed on the server's side (another device), still here. */
  thereSongs: number;
  thereSheets: number;
}

function counted(songs: number, sheets: number): string {
  return [songs > 0 ? `${songs} 首歌曲` : '', sheets > 0 ? `${sheets} 个歌单` : '']
    .filter(Boolean)
    .join('、');
}

// What works for each reason: where another device keeps writing an older kind of file, deleting
// again only lasts once it is updated; an emptied library is only put on the server by hand.
function whatToDo(why: KeptReason, kept: KeptBack): string {
  if (why === 'server-drops-fields')
    return '请换用会完整保存文件的 WebDAV 服务器；在此之前，可在一台设备上删除后使用「备份到 WebDAV」，其他设备再以覆盖模式从 WebDAV 恢复';
  if (why === 'library-empty')
    return '同步不会清空服务器上的备份；如确要清空，请使用「备份到 WebDAV」，用本地歌单替换服务器上的备份';
  if (why === 'server-unversioned' || why === 'server-unnamed')
    return '请先更新其他设备上的 UlvoPlayer（如各设备都已更新，请换用会完整保存文件的 WebDAV 服务器），再在本设备上删除后同步';
  const hereOnly = kept.thereSongs === 0 && kept.thereSheets === 0;
  return hereOnly ? '如确要删除，请在本设备上再次删除后同步' : '如确要删除，请在本设备上删除后同步';
}

/**
 * What the user is told of removals a round did not carry over (songs and sheets one side lacks
 * of the record): how many on which side, why, and what to do; null when none were kept back.
 */
export function keptBackNote(why: KeptReason, kept: KeptBack): string | null {
  const here = counted(kept.hereSongs, kept.hereSheets);
  const there = counted(kept.thereSongs, kept.thereSheets);
  if (!here && !there) return null;
  const what = [here ? `本设备上删除的 ${here}` : '', there ? `其他设备上删除的 ${there}` : '']
    .filter(Boolean)
    .join('、');
  return `为免误删，${what}未同步删除，两端都已保留：${WHY_KEPT[why]}。${whatToDo(why, kept)}`;
}

/** Said where a library without a song took the server's sheets instead of emptying the server. */
export const EMPTY_LIBRARY_NOTE =
  '本地已没有歌曲，同步不会清空服务器上的备份，已取回服务器上的歌单；如要用本地歌单替换服务器上的备份，请使用「备份到 WebDAV」';

export { localJsonStore } from './local-json-store';
export { kvStore, forgetKvConnectionForTests } from './kv-store';
export {
  JsonFileStore,
  flushAllJsonFileStores,
  storesBeingWritten,
  storesWithChanges,
} from './json-file-store';
export {
  announceStoreNotice,
  onQuitWhileSaving,
  onQuitWithUnsaved,
  onStoreNotice,
  tellQuitWithUnsaved,
  tellWhileQuitSaves,
  type StoreNotice,
  type UnsavedStore,
} from './store-notices';
export {
  readTextFile,
  readLargeTextFile,
  writeTextFile,
  writeTextFileInPieces,
  createExclusiveFile,
  readFileHead,
  statPath,
  ensureDir,
  removePath,
  renamePath,
  canWriteBody,
  writeBodyFile,
} from './file-functions';
export {
  currentPathSyntax,
  pathSeparator,
  joinPath,
  isAbsolutePath,
  splitPath,
  dirname,
  basename,
  fileStem,
  fileExtension,
  comparablePath,
  getUserDataDir,
  userDataPath,
  type PathSyntax,
} from './paths';
export { pathToFileUrl, fileUrlToPath, toAssetUrl } from './file-url';
export { nextTurn } from './next-turn';

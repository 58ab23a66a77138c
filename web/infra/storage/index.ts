export { localJsonStore } from './local-json-store';
export { kvStore, forgetKvConnectionForTests } from './kv-store';
export { JsonFileStore, flushAllJsonFileStores } from './json-file-store';
export {
  readTextFile,
  readLargeTextFile,
  writeTextFile,
  writeTextFileInPieces,
  createExclusiveFile,
  readFileHead,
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

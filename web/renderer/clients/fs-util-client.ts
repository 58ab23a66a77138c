import { FS_UTIL_KEY, serviceProxy, type FsUtil } from '@infra/index';
import { toAssetUrl } from '@infra/storage';

const service = serviceProxy<FsUtil>(FS_UTIL_KEY);

// One instance shared by the views of a window.
export const FsUtilClient = {
  writeFile: (...args: Parameters<FsUtil['writeFile']>) => service.writeFile(...args),
  readFile: (...args: Parameters<FsUtil['readFile']>) => service.readFile(...args),
  isFile: (path: string) => service.isFile(path),
  isFolder: (path: string) => service.isFolder(path),
  rimraf: (path: string) => service.rimraf(path),
  addFileScheme: (path: string) => service.addFileScheme(path),
  pathToAssetUrl: (path: string) => toAssetUrl(path),
  fileUrlToPath: (address: string) => service.fileUrlToPath(address),
  normalizePath: (path: string) => service.normalizePath(path),
  get pathSep(): string {
    return service.pathSep;
  },
};

import {
  LOCAL_MUSIC_KEY,
  type LocalMusicService,
  type ScanProgress,
  type ScanSummary,
} from '@infra/local-music';
import { getService } from '@infra/index';

function requireService(): LocalMusicService {
  const service = getService<LocalMusicService>(LOCAL_MUSIC_KEY);
  if (!service) throw new Error(`service ${LOCAL_MUSIC_KEY} is not installed`);
  return service;
}

// The main window's door to the local music library; the service keeps all state.
export class LocalMusicClient {
  constructor(private readonly service: () => LocalMusicService = requireService) {}

  setup(): void {}

  getAllMusicItems() {
    return this.service().getAllMusicItems();
  }

  getScanFolders() {
    return this.service().getScanFolders();
  }

  syncScanFolders(paths: readonly string[]): Promise<ScanSummary> {
    return this.service().syncScanFolders(paths);
  }

  deleteItems(items: readonly Record<string, unknown>[]): Promise<void> {
    return this.service().deleteItems(items);
  }

  onLibraryChanged(listener: () => void): () => void {
    return this.service().onLibraryChanged(listener);
  }

  onScanProgress(listener: (progress: ScanProgress) => void): () => void {
    return this.service().onScanProgress(listener);
  }
}

export const localMusicClient = new LocalMusicClient();

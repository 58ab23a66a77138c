import { describe, expect, it, vi } from 'vitest';
import type {
  DownloadManagerService,
  DownloadTask,
  DownloadTaskEvent,
  ProgressListener,
  TaskEventListener,
} from '@infra/download-manager';
import { DownloadClient } from './download-client';

function task(patch: Partial<DownloadTask>): DownloadTask {
  return {
    id: 't1',
    platform: 'demo',
    musicId: '7',
    title: 'Song',
    artist: 'A',
    album: '',
    quality: 'standard',
    status: 'pending',
    filePath: '/music/Song - A',
    tempPath: null,
    totalBytes: 0,
    downloadedBytes: 0,
    mediaSource: null,
    musicItemRaw: null,
    error: null,
    createdAt: 1,
    updatedAt: 1,
    expiredRetry: false,
    ...patch,
  };
}

function fakeService(tasks: DownloadTask[]) {
  let onEvent: TaskEventListener = () => {};
  let onProgress: ProgressListener = () => {};
  const service = {
    getAllTasks: vi.fn(async () => tasks),
    getAllDownloaded: async () => [
      { platform: 'demo', musicId: '1', path: '/music/old.mp3', quality: 'high' },
    ],
    onTaskEvent: (listener: TaskEventListener) => ((onEvent = listener), () => {}),
    onProgress: (listener: ProgressListener) => ((onProgress = listener), () => {}),
    retryTask: vi.fn(async () => {}),
  } as unknown as DownloadManagerService;
  return {
    service,
    send: (event: DownloadTaskEvent) => onEvent(event),
    progress: (...args: Parameters<ProgressListener>) => onProgress(...args),
  };
}

describe('DownloadClient', () => {
  it('follows task events into active and downloaded state', async () => {
    const fake = fakeService([task({ status: 'error' })]);
    const client = new DownloadClient(() => fake.service);
    await client.setup();
    const key = 'demo\u00007';
    expect(client.isDownloaded({ platform: 'demo', id: 1 })).toEqual({
      path: '/music/old.mp3',
      quality: 'high',
    });
    expect(client.getActiveTaskStatus(key)).toBe('error');

    await client.retryByMusicItem({ platform: 'demo', id: 7 });
    expect(fake.service.retryTask).toHaveBeenCalledWith('t1');

    const changes: string[] = [];
    client.on('downloadChange', () => changes.push('download'));
    fake.progress({ tasks: [{ id: 't1', downloadedBytes: 5, totalBytes: 10, speed: 2 }] });
    expect(client.getProgress('t1')).toMatchObject({ downloadedBytes: 5 });

    fake.send({ type: 'completed', task: task({ status: 'completed', filePath: '/music/Song - A.mp3' }) });
    expect(client.getActiveTaskStatus(key)).toBeNull();
    expect(client.getDownloadedByKey(key)).toEqual({ path: '/music/Song - A.mp3', quality: 'standard' });
    expect(client.getProgress('t1')).toBeNull();

    fake.send({ type: 'removed', task: task({ id: '', status: 'completed' }) });
    expect(client.getDownloadedByKey(key)).toBeNull();
    expect(changes).toEqual(['download', 'download']);
    client.dispose();
  });
});

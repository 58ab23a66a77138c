import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { forgetKvConnectionForTests, kvStore } from './kv-store';

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  forgetKvConnectionForTests();
});

describe('kvStore', () => {
  it('stores, reads and removes structured values', async () => {
    await expect(kvStore.get('missing')).resolves.toBeUndefined();
    await kvStore.set('player.queue', { items: [1, 2], at: new Date(0) });
    await expect(kvStore.get('player.queue')).resolves.toEqual({ items: [1, 2], at: new Date(0) });
    await kvStore.remove('player.queue');
    await expect(kvStore.get('player.queue')).resolves.toBeUndefined();
  });

  it('applies a batch of puts and deletions together', async () => {
    await kvStore.set('old', 1);
    await kvStore.setMany(
      [
        ['a', 1],
        ['b', 2],
      ],
      ['old'],
    );
    expect(await Promise.all(['a', 'b', 'old'].map((key) => kvStore.get(key)))).toEqual([1, 2, undefined]);
  });

  it('keeps none of a batch when one value cannot be stored', async () => {
    await kvStore.set('a', 'before');
    await expect(
      kvStore.setMany([
        ['a', 'after'],
        ['b', () => 'functions cannot be cloned'],
      ]),
    ).rejects.toBeDefined();
    await expect(kvStore.get('a')).resolves.toBe('before');
    await expect(kvStore.get('b')).resolves.toBeUndefined();
  });
});

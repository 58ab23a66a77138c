import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UlvoShell } from './shell';

// Waits on work that runs slower on a loaded machine: the deadline covers a slow one.
const LOAD_WAIT = { timeout: 30_000 };

type Handler = (payload: unknown) => void;

function installShell(invoke: UlvoShell['invoke']) {
  const handlers = new Map<string, Handler>();
  const unlisten = vi.fn(async () => {});
  window.__ULVO_SHELL__ = {
    invoke,
    listen: vi.fn(async (event: string, callback: Handler) => {
      handlers.set(event, callback);
      return unlisten;
    }),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => path,
    label: 'main',
  };
  return { handlers, unlisten };
}

async function load() {
  vi.resetModules();
  return (await import('./request-forwarder')).createRequestForwarder();
}

afterEach(() => {
  delete window.__ULVO_SHELL__;
});

describe('request forwarder service', () => {
  it('reads the port and the token from the host', async () => {
    const invoke = vi.fn(async (name: string) => (name === 'forwarder_get_port' ? 4321 : 'tok'));
    installShell(invoke);
    const service = await load();
    await expect(service.getPort()).resolves.toBe(4321);
    await expect(service.getToken()).resolves.toBe('tok');
    expect(invoke).toHaveBeenCalledWith('forwarder_get_port', {});
    expect(invoke).toHaveBeenCalledWith('forwarder_get_token', {});
  });

  it.each([
    ['a rejection', () => Promise.reject('Command not found')],
    ['null', async () => null],
    ['a number as text', async () => '4321'],
  ])('reads %s as no port', async (_name, reply) => {
    installShell(vi.fn(reply));
    await expect((await load()).getPort()).resolves.toBeNull();
  });

  it.each([
    ['a rejection', () => Promise.reject('Command not found')],
    ['null', async () => null],
    ['an empty text', async () => ''],
  ])('reads %s as no token', async (_name, reply) => {
    installShell(vi.fn(reply));
    await expect((await load()).getToken()).resolves.toBeNull();
  });

  it.each([
    ['a status', async () => 403, 403],
    ['no stream', async () => null, null],
    ['a refusal', () => Promise.reject('仅主窗口可以查询音源状态'), null],
  ])('asks the relay for the upstream status of a stream: %s', async (_name, reply, expected) => {
    const invoke = vi.fn(reply);
    installShell(invoke);
    await expect((await load()).getUpstreamStatus('s:3')).resolves.toBe(expected);
    expect(invoke).toHaveBeenCalledWith('forwarder_get_upstream_status', { diagnosticId: 's:3' });
  });

  it('passes port announcements on until stopped', async () => {
    const { handlers, unlisten } = installShell(vi.fn(async () => null));
    const service = await load();
    const seen: Array<number | null> = [];
    const stop = service.onPortChanged((port) => seen.push(port));
    await vi.waitFor(() => expect(handlers.has('forwarder-port-changed')).toBe(true), LOAD_WAIT);
    handlers.get('forwarder-port-changed')!(5555);
    stop();
    handlers.get('forwarder-port-changed')!(6666);
    expect(seen).toEqual([5555]);
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1), LOAD_WAIT);
  });
});

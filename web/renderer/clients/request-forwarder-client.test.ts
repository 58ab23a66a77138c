import { describe, expect, it, vi } from 'vitest';
import type { PortListener, RequestForwarder } from '@infra/request-forwarder';
import { RequestForwarderClient } from './request-forwarder-client';

function fakeService(port: number | null, token: string | null = 'tok123') {
  let announce: PortListener = () => {};
  const service: RequestForwarder = {
    getPort: vi.fn(async () => port),
    getToken: vi.fn(async () => token),
    getUpstreamStatus: vi.fn(async () => null),
    onPortChanged: vi.fn((callback: PortListener) => {
      announce = callback;
      return () => {};
    }),
  };
  return { service, announce: (value: number | null) => announce(value) };
}

async function readyClient() {
  const client = new RequestForwarderClient(fakeService(4321).service);
  await client.setup();
  return client;
}

describe('RequestForwarderClient', () => {
  it('orders the relay query as the host reads it, token last', async () => {
    const client = await readyClient();
    const address = 'https://cdn.example/a b.mp3?x=1&y=2';
    const built = client.buildProxyUrl(address, { Referer: 'https://site/' }, true, 'session:1');
    expect(built).toBe(
      'http://127.0.0.1:4321/?url=https%3A%2F%2Fcdn.example%2Fa+b.mp3%3Fx%3D1%26y%3D2' +
        '&headers=%7B%22Referer%22%3A%22https%3A%2F%2Fsite%2F%22%7D&publicOnly=1&diagnosticId=session%3A1&token=tok123',
    );
    const query = new URL(built).searchParams;
    expect(query.get('url')).toBe(address);
    expect(JSON.parse(query.get('headers')!)).toEqual({ Referer: 'https://site/' });
  });

  it('leaves out empty headers, the flag when off and a missing id', async () => {
    const client = await readyClient();
    expect(client.buildProxyUrl('http://h/s.mp3', {})).toBe(
      'http://127.0.0.1:4321/?url=http%3A%2F%2Fh%2Fs.mp3&token=tok123',
    );
    expect(client.buildProxyUrl('http://h/s.mp3', undefined, false, '')).toBe(
      'http://127.0.0.1:4321/?url=http%3A%2F%2Fh%2Fs.mp3&diagnosticId=&token=tok123',
    );
  });

  it.each([
    'asset://localhost/%2Fmusic%2Fa.mp3',
    'http://asset.localhost/%2Fmusic%2Fa.mp3',
    'blob:ulvo://localhost/1234',
    'data:audio/mpeg;base64,AAAA',
    'not an address',
  ])('never relays %s', async (address) => {
    const client = await readyClient();
    expect(client.isProxyRequired(address)).toBe(false);
    expect(client.buildProxyUrl(address, { Referer: 'x' })).toBe(address);
  });

  it('returns addresses unchanged and no file route until port and token are known', async () => {
    const { service, announce } = fakeService(null);
    const client = new RequestForwarderClient(service);
    await client.setup();
    expect(client.isReady()).toBe(false);
    expect(client.buildProxyUrl('https://h/a.mp3')).toBe('https://h/a.mp3');
    expect(client.buildFileUrl('/music/a.mp3')).toBeNull();

    const ready = client.whenReady();
    announce(null);
    announce(7000);
    await ready;
    expect(client.getPort()).toBe(7000);
    expect(client.buildProxyUrl('https://h/a.mp3')).toBe(
      'http://127.0.0.1:7000/?url=https%3A%2F%2Fh%2Fa.mp3&token=tok123',
    );
  });

  it('is not ready without a token, and asks again when the port is announced', async () => {
    const { service, announce } = fakeService(4321, null);
    const client = new RequestForwarderClient(service);
    await client.setup();
    expect(client.isReady()).toBe(false);
    vi.mocked(service.getToken).mockResolvedValue('late');
    announce(4321);
    await client.whenReady();
    expect(client.buildFileUrl('/a')).toBe('http://127.0.0.1:4321/?file=%2Fa&token=late');
  });

  it('builds file routes for any absolute path', async () => {
    const client = await readyClient();
    expect(client.buildFileUrl('/home/u/音乐/a & b+c.flac')).toBe(
      'http://127.0.0.1:4321/?file=%2Fhome%2Fu%2F%E9%9F%B3%E4%B9%90%2Fa+%26+b%2Bc.flac&token=tok123',
    );
  });

  it('sets up once', async () => {
    const { service } = fakeService(4321);
    const client = new RequestForwarderClient(service);
    await Promise.all([client.setup(), client.setup()]);
    expect(service.getPort).toHaveBeenCalledTimes(1);
    expect(service.onPortChanged).toHaveBeenCalledTimes(1);
  });
});

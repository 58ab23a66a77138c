import { describe, expect, it, vi } from 'vitest';
import { LxRuntimeError } from '../failure';
import { createScriptFetch, createScriptXhr, type ScriptNetwork } from './network-shims';
import type { HttpResult } from './protocol';
import type { RequestFields } from './script-http';

interface Sent {
  method: string;
  url: string;
  fields: RequestFields;
  cancel: ReturnType<typeof vi.fn>;
}

// A stand-in for the host path: records what the shims send and answers with the given outcome.
function fakeNetwork(outcome: (url: string) => Promise<HttpResult>) {
  const sent: Sent[] = [];
  const network: ScriptNetwork = {
    request(method, url, fields) {
      const cancel = vi.fn();
      sent.push({ method, url, fields, cancel });
      return { promise: outcome(url), cancel, owner: null, deliver: (body) => void body() };
    },
  };
  return { network, sent };
}

const bytes = (text: string) => new TextEncoder().encode(text);

describe('fetch through the host', () => {
  it('sends the method, the headers as set, the body bytes and a manual redirect', async () => {
    const { network, sent } = fakeNetwork(async () => ({
      status: 302,
      headers: { location: 'https://cdn.example.org/a.mp3' },
      data: new Uint8Array(),
    }));
    const response = await createScriptFetch(network)('https://api.example.org/x', {
      method: 'POST',
      headers: { Referer: 'https://music.example.org/', 'X-N': '1' },
      body: 'params=abc',
      redirect: 'manual',
    });
    expect(response.status).toBe(302);
    expect(response.headers.get('location')).toBe('https://cdn.example.org/a.mp3');
    expect(response.url).toBe('https://api.example.org/x');
    expect(sent[0]).toMatchObject({
      method: 'POST',
      url: 'https://api.example.org/x',
      fields: {
        headers: { referer: 'https://music.example.org/', 'x-n': '1' },
        binary: Array.from(bytes('params=abc')),
        followRedirects: false,
        responseType: 'binary',
      },
    });
  });

  it('reads the answer as text or JSON and follows redirects by default', async () => {
    const { network, sent } = fakeNetwork(async () => ({
      status: 200,
      headers: { 'content-type': 'application/json' },
      data: bytes('{"ok":true}'),
    }));
    const response = await createScriptFetch(network)('https://api.example.org/');
    expect(await response.json()).toEqual({ ok: true });
    expect(sent[0].fields).not.toHaveProperty('followRedirects');
    expect(sent[0].fields).not.toHaveProperty('binary');
  });

  it('fails a refused request as a TypeError, an abort as an AbortError, and other schemes locally', async () => {
    const refused = fakeNetwork(() => Promise.reject(new LxRuntimeError('network')));
    await expect(createScriptFetch(refused.network)('http://127.0.0.1/')).rejects.toThrow(
      new TypeError('Load failed: network'),
    );

    const hanging = fakeNetwork(() => new Promise(() => undefined));
    const controller = new AbortController();
    const pending = createScriptFetch(hanging.network)('https://api.example.org/', {
      signal: controller.signal,
    });
    await vi.waitFor(() => expect(hanging.sent).toHaveLength(1));
    controller.abort();
    // The fake request never settles by itself: only the abort can end the fetch.
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(hanging.sent[0].cancel).toHaveBeenCalled();

    await expect(createScriptFetch(hanging.network)('data:text/plain,x')).rejects.toThrow(TypeError);
    expect(hanging.sent).toHaveLength(1);
  });
});

describe('XMLHttpRequest through the host', () => {
  it('posts with its headers and hands over status, headers and the body by response type', async () => {
    const { network, sent } = fakeNetwork(async () => ({
      status: 200,
      headers: { 'content-type': 'application/json; charset=utf-8', 'x-id': '7' },
      data: bytes('{"name":"歌"}'),
    }));
    const Xhr = createScriptXhr(network);
    const xhr = new Xhr();
    const states: number[] = [];
    xhr.onreadystatechange = () => states.push(xhr.readyState);
    const loaded = new Promise<void>((resolve) => xhr.addEventListener('loadend', () => resolve()));
    xhr.open('POST', 'https://api.example.org/x');
    xhr.setRequestHeader('X-Num', '3');
    xhr.responseType = 'json';
    xhr.send('a=1');
    await loaded;
    expect(sent[0]).toMatchObject({
      method: 'POST',
      fields: { headers: { 'x-num': '3' }, binary: Array.from(bytes('a=1')) },
    });
    expect(sent[0].fields.headers).toMatchObject({ 'content-type': expect.stringContaining('text/plain') });
    expect([xhr.status, xhr.response, xhr.responseText]).toEqual([200, { name: '歌' }, '{"name":"歌"}']);
    expect(xhr.getResponseHeader('X-ID')).toBe('7');
    expect(states).toEqual([1, 2, 3, 4]);
  });

  it('reports a refused request as an error and a time-out as a timeout, and refuses sync use', async () => {
    const outcomes = ['network', 'timeout'] as const;
    for (const code of outcomes) {
      const { network } = fakeNetwork(() => Promise.reject(new LxRuntimeError(code)));
      const xhr = new (createScriptXhr(network))();
      const events: string[] = [];
      const ended = new Promise<void>((resolve) => {
        xhr.onerror = () => events.push('error');
        xhr.ontimeout = () => events.push('timeout');
        xhr.onloadend = () => resolve();
      });
      xhr.open('GET', 'http://10.0.0.1/');
      xhr.send();
      await ended;
      expect([events, xhr.status, xhr.readyState]).toEqual([
        [code === 'timeout' ? 'timeout' : 'error'],
        0,
        4,
      ]);
    }
    const xhr = new (createScriptXhr(fakeNetwork(() => new Promise(() => undefined)).network))();
    expect(() => xhr.open('GET', 'https://api.example.org/', false)).toThrow('Synchronous');
  });
});

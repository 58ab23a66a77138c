import { describe, expect, it } from 'vitest';
import { downloadScript } from './script-download';
import { installOriginOf, isSameScript, originLabel } from './script-identity';
import type { Invoke } from './plugin-files';

const HASH = 'ab'.repeat(32);

describe('script identity', () => {
  it.each([
    ['https://a.example.org/x/s.js?v=2', 'https://a.example.org'],
    ['http://127.0.0.1:8123/s.js', 'http://127.0.0.1:8123'],
    ['http://example.org/s.js', `file:${HASH}`],
    [undefined, `file:${HASH}`],
  ])('the origin of %s is %s', (address, origin) => {
    expect(installOriginOf(address, HASH)).toBe(origin);
  });

  const A = 'https://a.example.org';
  it.each([
    ['same name, same origin', { name: '甲', origin: A }, { name: '甲', origin: A }, true],
    [
      'same name, other origin',
      { name: '甲', origin: A },
      { name: '甲', origin: 'https://b.example.org' },
      false,
    ],
    ['same name, other port', { name: '甲', origin: A }, { name: '甲', origin: `${A}:8443` }, false],
    ['same origin, other name', { name: '甲', origin: A }, { name: '乙', origin: A }, false],
    ['no recorded origin', { name: '甲', origin: undefined }, { name: '甲', origin: A }, false],
    ['neither has an origin', { name: '甲', origin: undefined }, { name: '甲', origin: undefined }, false],
    ['no name', { name: '', origin: A }, { name: '', origin: A }, false],
    ['two local texts', { name: '甲', origin: 'file:1' }, { name: '甲', origin: 'file:2' }, false],
  ])('%s', (_case, installed, incoming, same) => {
    expect(isSameScript(installed, incoming)).toBe(same);
  });

  it.each([
    ['https://a.example.org:8443', { kind: 'host', host: 'a.example.org:8443' }],
    [`file:${HASH}`, { kind: 'file' }],
    [undefined, null],
  ])('labels the origin %s for the source card', (origin, label) => {
    expect(originLabel(origin)).toEqual(label);
  });
});

// A host bridge answering from a table of addresses, recording what it was asked.
function bridge(
  answers: Record<string, { statusCode: number; headers?: Record<string, string>; body?: string }>,
) {
  const asked: { url: string; options: Record<string, unknown>; scriptRequest?: unknown }[] = [];
  const invoke = (async (_command: string, args?: Record<string, unknown>) => {
    const url = new URL(String(args?.url));
    url.searchParams.delete('_t');
    asked.push({
      url: url.toString(),
      options: args?.options as Record<string, unknown>,
      scriptRequest: args?.scriptRequest,
    });
    const answer = answers[url.toString()];
    if (!answer) throw new Error('network');
    return answer;
  }) as Invoke;
  return { invoke, asked };
}

const moved = (location: string) => ({ statusCode: 302, headers: { Location: location } });

describe('downloading a script', () => {
  it('follows redirects itself, hop by hop, to a trusted address', async () => {
    const { invoke, asked } = bridge({
      'http://127.0.0.1:9/s.js': moved('/next.js'),
      'http://127.0.0.1:9/next.js': moved('https://cdn.example.org/final.js'),
      'https://cdn.example.org/final.js': { statusCode: 200, body: 'code' },
    });
    expect(await downloadScript(invoke, 'http://127.0.0.1:9/s.js', 20000)).toBe('code');
    expect(asked.map((a) => a.url)).toEqual([
      'http://127.0.0.1:9/s.js',
      'http://127.0.0.1:9/next.js',
      'https://cdn.example.org/final.js',
    ]);
    expect(asked.every((a) => a.options.followRedirects === false)).toBe(true);
  });

  // An address a script gave may lead anywhere on the way; the host decides each hop where it connects.
  it('marks every hop of an address a script gave, and no hop of one the user typed', async () => {
    const answers = {
      'https://a.example.org/s.js': moved('https://b.example.org/s.js'),
      'https://b.example.org/s.js': { statusCode: 200, body: 'code' },
    };
    const given = bridge(answers);
    await downloadScript(given.invoke, 'https://a.example.org/s.js', 20000, { scriptGiven: true });
    expect(given.asked.map((a) => a.scriptRequest)).toEqual([true, true]);
    const typed = bridge(answers);
    await downloadScript(typed.invoke, 'https://a.example.org/s.js', 20000);
    expect(typed.asked.map((a) => a.scriptRequest)).toEqual([undefined, undefined]);
  });

  it.each([
    ['to plain http elsewhere', moved('http://evil.example.org/s.js'), 'Plugin address must use https'],
    ['to another scheme', moved('file:///etc/passwd'), 'Plugin address must use https'],
    ['with credentials', moved('https://u:p@cdn.example.org/s.js'), 'Plugin address must use https'],
  ])('refuses a redirect %s without fetching it', async (_case, first, message) => {
    const { invoke, asked } = bridge({ 'http://127.0.0.1:9/s.js': first });
    await expect(downloadScript(invoke, 'http://127.0.0.1:9/s.js', 20000)).rejects.toThrow(message);
    expect(asked).toHaveLength(1);
  });

  it('gives up after five redirects', async () => {
    const { invoke, asked } = bridge({ 'https://a.example.org/loop.js': moved('/loop.js') });
    await expect(downloadScript(invoke, 'https://a.example.org/loop.js', 20000)).rejects.toThrow(
      'Too many redirects',
    );
    expect(asked).toHaveLength(6);
  });

  it('reports a failed answer by its status', async () => {
    const { invoke } = bridge({ 'https://a.example.org/s.js': { statusCode: 404, body: 'gone' } });
    await expect(downloadScript(invoke, 'https://a.example.org/s.js', 20000)).rejects.toThrow('HTTP 404');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  LX_FAILURE_CODES,
  LxRuntimeError,
  checkHttpMethod,
  contentKind,
  positiveLimit,
  sanitizeLxFailure,
  scriptErrorOf,
  scriptFailureReason,
  throwIfAborted,
  toLxFailure,
  withTimeout,
  type LxFailureCode,
} from './failure';

describe('toLxFailure', () => {
  const throwingMessage = Object.create(Error.prototype, {
    message: {
      get() {
        throw new Error('boom');
      },
    },
  });

  it.each([
    ['a host code passes through', new Error('request-limit'), { code: 'request-limit' }],
    ['a bare string code', 'cancelled', { code: 'cancelled' }],
    [
      'http status with more words',
      new Error('HTTP 503 Service Unavailable'),
      { code: 'http-status', status: 503 },
    ],
    ['http status inside a sentence', 'request failed: http  404', { code: 'http-status', status: 404 }],
    ['a 3xx is no status failure', 'HTTP 302 found', { code: 'script-error' }],
    ['status must be a whole word', 'http 5000', { code: 'script-error' }],
    ['timed out', new Error('Operation timed out after 3s'), { code: 'timeout' }],
    ['chinese time-out', '请求超时', { code: 'timeout' }],
    ['certificate', 'bad certificate chain', { code: 'tls' }],
    ['empty response', 'Empty response from source', { code: 'empty-response' }],
    ['bad json', 'Unexpected token < in JSON at position 0', { code: 'invalid-response' }],
    ['fetch failed', new TypeError('fetch failed'), { code: 'network' }],
    ['connection as a word', 'connection reset', { code: 'network' }],
    ['connections is not the word', 'too many connections', { code: 'script-error' }],
    ['timeout wins over network', 'network timeout', { code: 'timeout' }],
    ['a plain object has no text', { message: 'timeout' }, { code: 'script-error' }],
    ['unreadable message', throwingMessage, { code: 'script-error' }],
    ['anything else', new Error('x is not a function'), { code: 'script-error' }],
  ])('%s', (_name, error, expected) => {
    expect(toLxFailure(error)).toEqual(expected);
  });

  it('uses the fallback for unknown errors and invalid records', () => {
    expect(toLxFailure(new Error('weird'), 'network')).toEqual({ code: 'network' });
    const forged = Object.assign(new Error('x'), { name: 'LxRuntimeError', failure: { code: 'nope' } });
    expect(toLxFailure(forged, 'no-url')).toEqual({ code: 'no-url' });
  });

  it('keeps the sanitised record of an LxRuntimeError, also one rebuilt across a worker', () => {
    expect(toLxFailure(new LxRuntimeError({ code: 'http-status', status: 418, content: 'html' }))).toEqual({
      code: 'http-status',
      status: 418,
      content: 'html',
    });
    const rebuilt = { name: 'LxRuntimeError', message: 'x', failure: { code: 'no-url', status: 99 } };
    expect(toLxFailure(rebuilt)).toEqual({ code: 'no-url' });
  });

  it('only the text of the first 512 characters counts', () => {
    expect(toLxFailure('x'.repeat(512) + ' timeout')).toEqual({ code: 'script-error' });
  });
});

describe('sanitizeLxFailure', () => {
  it.each([
    [{ code: 'network', status: 99 }, { code: 'network' }],
    [{ code: 'network', status: 502.5, content: 'xml' }, { code: 'network' }],
    [
      { code: 'http-status', status: 599, content: 'empty', extra: 1 },
      { code: 'http-status', status: 599, content: 'empty' },
    ],
    [{ code: 'not-a-code' }, null],
    ['network', null],
    [null, null],
  ])('%j', (value, expected) => {
    expect(sanitizeLxFailure(value)).toEqual(expected);
  });
});

describe('LxRuntimeError', () => {
  it('has 24 codes and picks its message', () => {
    expect(LX_FAILURE_CODES).toHaveLength(24);
    expect(new LxRuntimeError('timeout').message).toBe('timeout');
    expect(new LxRuntimeError('script-callback').message).toBe('洛雪音源回调失败');
    expect(new LxRuntimeError('script-callback', 'own').message).toBe('own');
    expect(new LxRuntimeError('no-url').name).toBe('LxRuntimeError');
  });
});

describe("the script's own error as a short reason", () => {
  const long = `TypeError: ${'长'.repeat(100)}`;
  it.each<[string, LxFailureCode, string | undefined, string | undefined]>([
    ['a thrown error', 'script-error', 'TypeError: x is not a function', 'TypeError: x is not a function'],
    ['a failing callback', 'script-callback', 'Error: bad', 'Error: bad'],
    ['several lines', 'script-error', 'Error: a\n   at b\n\tat c', 'Error: a at b at c'],
    ['a long message', 'script-error', long, `${long.slice(0, 79)}…`],
    ['a refused address', 'private-address', 'Error: refused', undefined],
    ['a network failure', 'network', 'TypeError: Failed to fetch', undefined],
    ['no text', 'script-error', undefined, undefined],
    ['blanks only', 'script-error', ' \n ', undefined],
  ])('%s', (_name, code, text, reason) => {
    expect(scriptFailureReason({ code }, text)).toBe(reason);
  });

  it('is read from the error, also one rebuilt across a worker, and from nothing else', () => {
    expect(scriptErrorOf(new LxRuntimeError('script-error', undefined, 'TypeError: x'))).toBe('TypeError: x');
    const rebuilt = { name: 'LxRuntimeError', failure: { code: 'script-error' }, scriptError: 'Error: y' };
    expect(scriptErrorOf(rebuilt)).toBe('Error: y');
    expect(scriptErrorOf(Object.assign(new Error('z'), { scriptError: 'Error: z' }))).toBeUndefined();
    expect(scriptErrorOf(new LxRuntimeError('script-error'))).toBeUndefined();
  });
});

describe('contentKind', () => {
  it.each([
    [{}, undefined, 'empty'],
    [{}, '', 'empty'],
    [{}, new Uint8Array([1]), 'binary'],
    [{}, { a: 1 }, 'json'],
    [{ 'Content-Type': 'text/HTML; charset=utf-8' }, 'hello', 'html'],
    [{}, '  \n<!DOCTYPE html><p>', 'html'],
    [{}, '<HTML>', 'html'],
    [{}, '<htmlx>', 'text'],
    [{}, 'x'.repeat(130) + '<html>', 'text'],
    [{ 'content-type': 'application/json' }, '{"a":1}', 'text'],
  ])('%j %j', (headers, data, expected) => {
    expect(contentKind(headers, data)).toBe(expected);
  });
});

describe('checkHttpMethod and positiveLimit', () => {
  it.each([
    [undefined, 'GET'],
    ['get', 'GET'],
    ['query', 'QUERY'],
    ['Purge', 'Purge'],
  ])('method %j is %s', (method, expected) => {
    expect(checkHttpMethod(method)).toBe(expected);
  });

  it.each(['', 'GET ', 'G@T', 42])('method %j is refused', (method) => {
    expect(() => checkHttpMethod(method)).toThrowError(
      expect.objectContaining({ failure: { code: 'invalid-method' } }),
    );
  });

  it.each([
    [1.2, 2],
    [5000, 100],
    [0, 7],
    [-1, 7],
    [Infinity, 7],
    ['5', 7],
  ])('limit %j gives %d', (value, expected) => {
    expect(positiveLimit(value, 100, 7)).toBe(expected);
  });
});

describe('withTimeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('settles like the promise and leaves no timer behind', async () => {
    await expect(withTimeout(Promise.resolve(5), 100)).resolves.toBe(5);
    await expect(withTimeout(Promise.reject(new Error('own')), 100)).rejects.toThrow('own');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rejects with timeout when the time runs out', async () => {
    const pending = withTimeout(new Promise<never>(() => {}), 100);
    const outcome = expect(pending).rejects.toMatchObject({ failure: { code: 'timeout' } });
    await vi.advanceTimersByTimeAsync(99);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });

  it('rejects with cancelled on abort and removes its listener', async () => {
    const controller = new AbortController();
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const pending = withTimeout(new Promise<never>(() => {}), 1000, controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ failure: { code: 'cancelled' } });
    expect(remove).toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rejects at once when the signal is already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(withTimeout(Promise.resolve(1), 1000, controller.signal)).rejects.toMatchObject({
      failure: { code: 'cancelled' },
    });
    expect(() => throwIfAborted(controller.signal)).toThrow(LxRuntimeError);
    expect(() => throwIfAborted(new AbortController().signal)).not.toThrow();
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LoggerService, UiLogEntry } from '@infra/logger';
import { RendererLogger, messageText } from './logger';

function fakeService(log: (entry: unknown) => void = () => {}): LoggerService {
  return { log: vi.fn(log), readLogs: vi.fn(), exportLogs: vi.fn(), clearLogs: vi.fn() };
}

afterEach(() => vi.restoreAllMocks());

describe('RendererLogger', () => {
  it('prints with the level prefix and sends the arguments as texts', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const service = fakeService();
    const record = { a: 1 };
    new RendererLogger(service).warn(record, 'x');

    expect(warn).toHaveBeenCalledWith('[renderer] [WARN]', record, 'x');
    const entry = vi.mocked(service.log).mock.calls[0][0] as UiLogEntry;
    expect(entry).toEqual({
      level: 'warn',
      source: 'renderer',
      messages: ['{"a":1}', 'x'],
      timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
  });

  it.each([
    ['debug', 'debug', '[renderer] [DEBUG]'],
    ['info', 'log', '[renderer] [INFO]'],
    ['log', 'log', '[renderer] [INFO]'],
    ['error', 'error', '[renderer] [ERROR]'],
  ] as const)('%s prints through console.%s', (method, output, prefix) => {
    const printed = vi.spyOn(console, output).mockImplementation(() => {});
    const service = fakeService();
    new RendererLogger(service)[method]('m');
    expect(printed).toHaveBeenCalledWith(prefix, 'm');
    expect((vi.mocked(service.log).mock.calls[0][0] as UiLogEntry).level).toBe(
      method === 'log' ? 'info' : method,
    );
  });

  it('never throws into the code that logs', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const logger = new RendererLogger(
      fakeService(() => {
        throw new Error('service gone');
      }),
    );
    expect(() => logger.error('x')).not.toThrow();
  });
});

describe('messageText', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ['text', 'plain', 'plain'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['number', 3.5, '3.5'],
    ['boolean', false, 'false'],
    ['array', [1, 'a'], '[1,"a"]'],
    ['error object', new Error('boom'), '{}'],
    ['function', () => 1, null],
    ['circular object', circular, '[object Object]'],
  ])('%s', (_name, value, expected) => {
    expect(messageText(value)).toBe(expected);
  });
});

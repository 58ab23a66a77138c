import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLoggerService } from './logger';
import type { UlvoShell } from './shell';

type Pending = {
  command: string;
  args: Record<string, unknown>;
  settle: (ok: boolean, value?: unknown) => void;
};

// A shell whose calls stay pending until the test settles them, so ordering can be observed.
function holdingShell() {
  const pending: Pending[] = [];
  const shell: UlvoShell = {
    invoke: vi.fn(
      (command: string, args?: Record<string, unknown>) =>
        new Promise((resolve, reject) => {
          pending.push({
            command,
            args: args ?? {},
            settle: (ok, value) => (ok ? resolve(value ?? null) : reject(value)),
          });
        }),
    ),
    listen: vi.fn(async () => async () => {}),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => path,
    label: 'main',
  };
  window.__ULVO_SHELL__ = shell;
  return pending;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  delete window.__ULVO_SHELL__;
  vi.restoreAllMocks();
});

describe('outside the desktop shell', () => {
  it('drops entries and refuses reading and clearing', async () => {
    const service = createLoggerService();
    expect(() => service.log({ a: 1 })).not.toThrow();
    await expect(service.readLogs()).rejects.toThrow('诊断日志仅在桌面应用中可用');
    await expect(service.exportLogs('/tmp/x.log')).rejects.toThrow('诊断日志仅在桌面应用中可用');
    expect(() => service.clearLogs()).toThrow('诊断日志仅在桌面应用中可用');
  });
});

describe('inside the desktop shell', () => {
  it('sends a burst one call at a time, in order', async () => {
    const pending = holdingShell();
    const service = createLoggerService();
    for (let i = 0; i < 10; i++) service.log({ i });
    for (let i = 0; i < 10; i++) {
      await flush();
      expect(pending).toHaveLength(1);
      const call = pending.shift()!;
      expect(call).toMatchObject({ command: 'log_entry', args: { entry: { i } } });
      call.settle(true);
    }
  });

  it('warns once for failed writes and keeps going', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const pending = holdingShell();
    const service = createLoggerService();
    service.log('a');
    service.log('b');
    service.log('c');
    for (const ok of [false, false, true]) {
      await flush();
      pending.shift()!.settle(ok, ok ? null : '无法写入日志文件');
    }
    await flush();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[TauriLog] 诊断日志写入失败');
    expect(pending).toHaveLength(0);
  });

  it('reads only after the entries logged before it were written', async () => {
    const pending = holdingShell();
    const service = createLoggerService();
    service.log('first');
    const read = service.readLogs();
    await flush();
    expect(pending.map((p) => p.command)).toEqual(['log_entry']);
    pending.shift()!.settle(true);
    await flush();
    expect(pending.map((p) => p.command)).toEqual(['get_diagnostic_logs']);
    pending.shift()!.settle(true, { path: '/p', content: 'c' });
    await expect(read).resolves.toEqual({ path: '/p', content: 'c' });
  });

  it('exports on the host, after the entries logged before it, and passes on a failure', async () => {
    const pending = holdingShell();
    const service = createLoggerService();
    service.log('first');
    const exported = service.exportLogs('/home/u/out.log');
    await flush();
    expect(pending.map((p) => p.command)).toEqual(['log_entry']);
    pending.shift()!.settle(true);
    await flush();
    expect(pending).toHaveLength(1);
    expect(pending[0]).toMatchObject({
      command: 'export_diagnostic_logs',
      args: { path: '/home/u/out.log' },
    });
    pending.shift()!.settle(false, '无法读取日志文件');
    await expect(exported).rejects.toBe('无法读取日志文件');
  });

  it('hands a failed clear to its caller without stopping later entries', async () => {
    const pending = holdingShell();
    const service = createLoggerService();
    const cleared = service.clearLogs();
    service.log('after');
    await flush();
    pending.shift()!.settle(false, '无法清空日志文件');
    await expect(cleared).rejects.toBe('无法清空日志文件');
    await flush();
    expect(pending.map((p) => p.command)).toEqual(['log_entry']);
  });
});

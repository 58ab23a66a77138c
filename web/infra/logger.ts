import { invoke } from './bridge';
import { getShell } from './shell';

export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

// A message that is a function (or whose JSON form is nothing) travels as null.
export interface UiLogEntry {
  level: LogLevel;
  timestamp: string;
  source: 'renderer';
  messages: (string | null)[];
}

export interface DiagnosticLogs {
  path: string;
  content: string;
}

export interface LoggerService {
  log(entry: unknown): void;
  readLogs(): Promise<DiagnosticLogs>;
  exportLogs(path: string): Promise<void>;
  clearLogs(): Promise<void>;
}

const UNAVAILABLE = '诊断日志仅在桌面应用中可用';

// One per window. Writes go through a single chain so that the host receives this window's
// entries in the order they were logged, and a read or clear sees every entry logged before it.
export function createLoggerService(): LoggerService {
  let chain: Promise<void> = Promise.resolve();
  let warned = false;

  const warnOnce = () => {
    if (warned) return;
    warned = true;
    console.warn('[TauriLog] 诊断日志写入失败');
  };

  return {
    log(entry: unknown): void {
      if (!getShell()) return;
      chain = chain.then(() => invoke('log_entry', { entry })).then(() => undefined, warnOnce);
    },

    async readLogs(): Promise<DiagnosticLogs> {
      if (!getShell()) throw new Error(UNAVAILABLE);
      await chain;
      return invoke<DiagnosticLogs>('get_diagnostic_logs');
    },

    // The host copies the files itself: the page would only get the capped preview of a large log.
    async exportLogs(path: string): Promise<void> {
      if (!getShell()) throw new Error(UNAVAILABLE);
      await chain;
      await invoke<null>('export_diagnostic_logs', { path });
    },

    clearLogs(): Promise<void> {
      if (!getShell()) throw new Error(UNAVAILABLE);
      const cleared = chain.then(() => invoke<null>('clear_diagnostic_logs')).then(() => undefined);
      chain = cleared.catch(() => undefined);
      return cleared;
    },
  };
}

export const LOGGER_KEY = '@infra/logger' as const;

import { LOGGER_KEY, serviceProxy, type LogLevel, type LoggerService, type UiLogEntry } from '@infra/index';

const consoleOutput: Record<LogLevel, (...args: unknown[]) => void> = {
  debug: (...args) => console.debug(...args),
  info: (...args) => console.log(...args),
  warn: (...args) => console.warn(...args),
  error: (...args) => console.error(...args),
};

export function messageText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return String(value);
  try {
    // An error's fields are not enumerable, so it becomes "{}"; a function has no JSON form.
    return JSON.stringify(value) ?? null;
  } catch {
    return String(value);
  }
}

// The main window's logger: every message goes to the console as it is and to the diagnostic log
// as text.
export class RendererLogger {
  constructor(private readonly service: LoggerService) {}

  debug(...args: unknown[]): void {
    this.send('debug', args);
  }

  info(...args: unknown[]): void {
    this.send('info', args);
  }

  log(...args: unknown[]): void {
    this.send('info', args);
  }

  warn(...args: unknown[]): void {
    this.send('warn', args);
  }

  error(...args: unknown[]): void {
    this.send('error', args);
  }

  readLogs() {
    return this.service.readLogs();
  }

  exportLogs(path: string) {
    return this.service.exportLogs(path);
  }

  clearLogs() {
    return this.service.clearLogs();
  }

  private send(level: LogLevel, args: unknown[]): void {
    consoleOutput[level](`[renderer] [${level.toUpperCase()}]`, ...args);
    try {
      const entry: UiLogEntry = {
        level,
        timestamp: new Date().toISOString(),
        source: 'renderer',
        messages: args.map(messageText),
      };
      this.service.log(entry);
    } catch {
      // Logging must never break the code that logs.
    }
  }
}

export const rendererLogger = new RendererLogger(serviceProxy<LoggerService>(LOGGER_KEY));

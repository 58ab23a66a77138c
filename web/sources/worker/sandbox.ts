// The scope a source script runs in: the lx object, wrapped timers and console, and the worker's
// own standard globals, with globalThis pointing at the sandbox itself.
import { Buffer } from 'buffer';
import { toLxFailure, type LxFailure } from '../failure';
import type { CallContext, CallScope, HandlerAbort } from './call-scope';
import type { WorkerToHost } from './protocol';

type ConsoleLevel = 'info' | 'warn' | 'error' | 'debug';

const CONSOLE_WINDOW_MS = 60000;
const CONSOLE_PER_WINDOW = 24;

/** Per worker: at most 24 console messages a minute reach the host; the rest are dropped. */
export class ConsoleLimiter {
  private windowStart = -Infinity;
  private count = 0;

  take(now: number): boolean {
    if (now - this.windowStart >= CONSOLE_WINDOW_MS) {
      this.windowStart = now;
      this.count = 0;
    }
    if (this.count >= CONSOLE_PER_WINDOW) return false;
    this.count++;
    return true;
  }
}

export interface CallbackHooks {
  scope: CallScope;
  post(message: WorkerToHost): void;
}

/**
 * Runs a callback the script gave to a timer or to lx.request under the call it was created in.
 * A failure loses the handler's race while the call is live, else becomes a diagnostic.
 */
export function runScriptCallback(
  hooks: CallbackHooks,
  stage: 'http' | 'timer',
  call: CallContext | null,
  abort: HandlerAbort | null,
  body: () => unknown,
  onFailure: () => void = () => undefined,
): void {
  const failed = () => {
    onFailure();
    if (abort?.live && call && !call.cancelled) abort.fire();
    else if (!call?.aborted) hooks.post({ type: 'callback_diagnostic', stage });
  };
  try {
    const result = hooks.scope.run(call, abort, body);
    if (isThenable(result)) result.then(undefined, failed);
  } catch {
    failed();
  }
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return (
    (typeof value === 'object' || typeof value === 'function') &&
    value !== null &&
    typeof (value as { then?: unknown }).then === 'function'
  );
}

type TimerFn = (handler: unknown, ms?: number, ...args: unknown[]) => unknown;

function wrapTimer(hooks: CallbackHooks, repeat: boolean): TimerFn {
  return (handler, ms, ...args) => {
    const native = (repeat ? globalThis.setInterval : globalThis.setTimeout) as unknown as TimerFn;
    if (typeof handler !== 'function') return native(handler, ms, ...args);
    const call = hooks.scope.context;
    const abort = hooks.scope.abort;
    const stop = () => {
      if (repeat) clearInterval(handle as number);
    };
    const fire = () => {
      if (call?.cancelled) return stop();
      runScriptCallback(hooks, 'timer', call, abort, () => handler(...args), stop);
    };
    const handle = native(fire, ms);
    return handle;
  };
}

// Labels of console.time and console.count; a script that makes up new ones forever is not
// allowed to grow the worker without end.
const MAX_CONSOLE_LABELS = 256;

function labelOf(value: unknown): string {
  return value === undefined ? 'default' : String(value);
}

function boundedSet<V>(map: Map<string, V>, key: string, value: V): void {
  if (!map.has(key) && map.size >= MAX_CONSOLE_LABELS) return;
  map.set(key, value);
}

/**
 * The console scripts get: the whole surface they know, every method that writes going through
 * the same rate limit. Only the level and a failure code leave the worker, never the text.
 */
export function createConsole(hooks: CallbackHooks, limiter: ConsoleLimiter, now: () => number) {
  const write = (level: ConsoleLevel, args: unknown[]) => {
    if (!limiter.take(now())) return;
    let failure: LxFailure | undefined;
    for (const arg of args.slice(0, 4)) {
      const classified = toLxFailure(arg);
      if (classified.code !== 'script-error') {
        failure = classified;
        break;
      }
    }
    hooks.post({ type: 'script_console', level, failure, id: hooks.scope.owner()?.id });
  };
  const emit =
    (level: ConsoleLevel) =>
    (...args: unknown[]) =>
      write(level, args);
  const timers = new Map<string, number>();
  const counts = new Map<string, number>();
  const silent = () => undefined;
  return {
    log: emit('info'),
    info: emit('info'),
    warn: emit('warn'),
    error: emit('error'),
    debug: emit('debug'),
    trace: emit('debug'),
    dir: emit('info'),
    dirxml: emit('info'),
    table: emit('info'),
    group: emit('info'),
    groupCollapsed: emit('info'),
    groupEnd: silent,
    clear: silent,
    assert: (condition?: unknown, ...args: unknown[]) => {
      if (!condition) write('error', args);
    },
    count: (label?: unknown) => {
      const key = labelOf(label);
      const count = (counts.get(key) ?? 0) + 1;
      boundedSet(counts, key, count);
      write('info', [`${key}: ${count}`]);
    },
    countReset: (label?: unknown) => {
      counts.delete(labelOf(label));
    },
    time: (label?: unknown) => {
      boundedSet(timers, labelOf(label), now());
    },
    timeLog: (label?: unknown, ...args: unknown[]) => {
      if (timers.has(labelOf(label))) write('info', args);
    },
    timeEnd: (label?: unknown) => {
      const key = labelOf(label);
      if (!timers.delete(key)) return;
      write('info', []);
    },
    profile: silent,
    profileEnd: silent,
    timeStamp: silent,
  };
}

const WORKER_OWN = [
  'clearTimeout',
  'clearInterval',
  'Promise',
  'URL',
  'URLSearchParams',
  'TextEncoder',
  'TextDecoder',
  'encodeURIComponent',
  'decodeURIComponent',
  'encodeURI',
  'decodeURI',
  'btoa',
  'atob',
  'fetch',
  'AbortController',
  'AbortSignal',
  'Blob',
  'JSON',
  'Math',
  'Number',
  'String',
  'Boolean',
  'Array',
  'Object',
  'Date',
  'RegExp',
  'Error',
  'TypeError',
  'RangeError',
  'SyntaxError',
  'Map',
  'Set',
  'WeakMap',
  'WeakSet',
  'Symbol',
  'parseInt',
  'parseFloat',
  'isNaN',
  'isFinite',
  'undefined',
  'NaN',
  'Infinity',
] as const;

export type Sandbox = Record<string, unknown>;

/** The locked sandbox: its own keys cannot be set, deleted or redefined; new keys may be added. */
export function buildSandbox(
  lx: object,
  hooks: CallbackHooks,
  limiter: ConsoleLimiter,
  now: () => number,
): Sandbox {
  const sandbox: Sandbox = {};
  const own = globalThis as unknown as Record<string, unknown>;
  const members: Record<string, unknown> = {
    lx,
    console: createConsole(hooks, limiter, now),
    setTimeout: wrapTimer(hooks, false),
    setInterval: wrapTimer(hooks, true),
    Buffer,
  };
  for (const name of WORKER_OWN) members[name] = own[name];
  members.globalThis = sandbox;
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(sandbox, name, { value, writable: false, configurable: false, enumerable: true });
  }
  return sandbox;
}

/**
 * Evaluates the script as the body of a function whose only parameter is globalThis, inside an
 * outer one that binds the names scripts most often use bare. Other free names resolve in the
 * worker's own global scope.
 */
export function evaluateScript(code: string, sandbox: Sandbox): void {
  const outer = new Function(
    'lx',
    'setTimeout',
    'setInterval',
    'console',
    'Buffer',
    `return function (globalThis) {\n${code}\n};`,
  ) as (...args: unknown[]) => (this: unknown, scope: Sandbox) => void;
  const inner = outer(sandbox.lx, sandbox.setTimeout, sandbox.setInterval, sandbox.console, sandbox.Buffer);
  inner.call(sandbox, sandbox);
}

// Starts the real ulvo-player through WebKitWebDriver and drives its windows by label.
import { spawn, spawnSync, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import type { IncomingMessage, Server, ServerResponse } from 'node:http';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface XdgDirs {
  root: string;
  data: string;
  cache: string;
  config: string;
  home: string;
}

export interface StartOptions {
  xdg?: XdgDirs;
  env?: Record<string, string>;
  /** Another copy of the executable (an update test replaces the program it runs). */
  binary?: string;
  /** Command-line arguments of the app. */
  args?: string[];
}

export interface InvokeOutcome {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface WindowInfo {
  id: string;
  title: string;
  width: number;
  height: number;
  x: number;
  y: number;
  mapped: boolean;
}

/** The executable under test. */
export const binary = process.env.ULVO_BINARY ?? join(process.cwd(), 'build', 'ulvo-player');

export function makeXdgDirs(): XdgDirs {
  const root = mkdtempSync(join(tmpdir(), 'ulvo-e2e-'));
  const dirs = {
    root,
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    config: join(root, 'config'),
    home: join(root, 'home'),
  };
  for (const dir of [dirs.data, dirs.cache, dirs.config, dirs.home]) mkdirSync(dir, { recursive: true });
  return dirs;
}

export function xdgEnv(dirs: XdgDirs): Record<string, string> {
  return {
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    HOME: dirs.home,
  };
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      if (address && typeof address === 'object') {
        const port = address.port;
        server.close(() => resolve(port));
      } else reject(new Error('no port'));
    });
  });
}

const SCREENSHOT_PAINT_START = `
  const pixel = document.createElement('div');
  pixel.id = 'ulvo-e2e-screenshot-pixel';
  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(pixel);
  let odd = false;
  const tick = () => {
    if (!pixel.isConnected) return;
    odd = !odd;
    pixel.style.background = odd ? 'rgba(0, 0, 0, 0.01)' : 'rgba(0, 0, 0, 0.02)';
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
`;
const SCREENSHOT_PAINT_STOP = `document.getElementById('ulvo-e2e-screenshot-pixel')?.remove();`;

/**
 * A fixed pause, for what must not happen within a time (a second delivery, a late answer): where
 * something should happen, wait for it with `waitFor` instead.
 */
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface WaitTiming {
  /** How long to wait in all. */
  timeoutMs?: number;
  /** The pause between two probes. */
  intervalMs?: number;
}

/** What a probe gives once the condition holds, when no `until` is named. */
export type Waited<T> = Exclude<T, undefined | null | false>;

const isWaited = (value: unknown) => value !== undefined && value !== null && value !== false;

/**
 * Probes until a condition holds and returns the value that met it: by default any value but
 * undefined, null and false, or the first value `until` accepts. A probe that throws counts as "not
 * yet": a file read while it is being written, or a window that is still coming up, throws for a
 * moment. Past the deadline the wait fails with `what` and the last value or error seen, so that a
 * slow machine shows up as a clear message rather than as a later, puzzling assertion.
 */
export function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  options: WaitTiming & { until: (value: T) => boolean },
): Promise<T>;
export function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  timing?: WaitTiming,
): Promise<Waited<T>>;
export async function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  {
    until = isWaited,
    timeoutMs = 30_000,
    intervalMs = 100,
  }: WaitTiming & { until?: (value: T) => boolean } = {},
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: { value: T } | { error: unknown } | undefined;
  for (;;) {
    try {
      const value = await probe();
      if (until(value)) return value;
      last = { value };
    } catch (error) {
      last = { error };
    }
    if (Date.now() >= deadline) break;
    await sleep(intervalMs);
  }
  const seen =
    last && 'error' in last ? `last error: ${String(last.error)}` : `last value: ${printable(last?.value)}`;
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; ${seen}`);
}

function printable(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

// Every app a test file started and has not stopped: one left running holds the single-instance
// name, the media player's name and the tray item on the shared bus, and the next files would
// talk to it instead of their own.
const unstopped = new Set<RunningApp>();

/** Stops what the file's own clean-up missed (a start that failed after the session opened). */
export async function stopLeftoverApps(): Promise<void> {
  for (const app of [...unstopped]) {
    console.warn(`[e2e] stopping an app this file left running (pid of its driver ${app.driverPid()})`);
    await app.stop();
  }
}

export class RunningApp {
  private labels = new Map<string, string>();
  private current?: string;

  constructor(
    readonly xdg: XdgDirs,
    private readonly driver: ChildProcess,
    private readonly base: string,
    private readonly sessionId: string,
    private readonly ownsXdg: boolean,
  ) {
    unstopped.add(this);
  }

  driverPid(): number | undefined {
    return this.driver.pid;
  }

  private async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: unknown };
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  /** The process id of the app (the driver's child). */
  pid(): number {
    const out = execFileSync('pgrep', ['-P', String(this.driver.pid), '-x', 'ulvo-player'], {
      encoding: 'utf8',
    });
    return Number(out.trim().split('\n')[0]);
  }

  async handleFor(label: string): Promise<string> {
    const known = this.labels.get(label);
    if (known) return known;
    return waitFor(`window ${label}`, async () => {
      const handles = (await this.request('GET', '/window/handles')) as string[];
      for (const handle of handles) {
        if ([...this.labels.values()].includes(handle)) continue;
        await this.request('POST', '/window', { handle });
        this.current = handle;
        const found = (await this.request('POST', '/execute/sync', {
          script: 'return window.__ULVO_SHELL__ ? window.__ULVO_SHELL__.label : null',
          args: [],
        })) as string | null;
        if (found) this.labels.set(found, handle);
      }
      return this.labels.get(label);
    });
  }

  private async switchTo(label: string): Promise<void> {
    const handle = await this.handleFor(label);
    if (this.current !== handle) {
      await this.request('POST', '/window', { handle });
      this.current = handle;
    }
  }

  /** Runs a script body in the window's top frame; `arguments` holds args. */
  async execute<T = unknown>(label: string, script: string, ...args: unknown[]): Promise<T> {
    await this.switchTo(label);
    return (await this.request('POST', '/execute/sync', { script, args })) as T;
  }

  /** Clicks the first element matching a CSS selector the way a user would (WebDriver element click). */
  async click(label: string, selector: string): Promise<void> {
    await this.switchTo(label);
    const element = (await this.request('POST', '/element', {
      using: 'css selector',
      value: selector,
    })) as Record<string, string>;
    await this.request('POST', `/element/${Object.values(element)[0]}/click`, {});
  }

  /** Types text into the first element matching a CSS selector (WebDriver send keys); "\uE007" is Enter. */
  async type(label: string, selector: string, text: string): Promise<void> {
    await this.switchTo(label);
    const element = (await this.request('POST', '/element', {
      using: 'css selector',
      value: selector,
    })) as Record<string, string>;
    await this.request('POST', `/element/${Object.values(element)[0]}/value`, { text });
  }

  /** Double-clicks the first element matching a CSS selector with the pointer (WebDriver actions). */
  async doubleClick(label: string, selector: string): Promise<void> {
    await this.switchTo(label);
    const element = (await this.request('POST', '/element', {
      using: 'css selector',
      value: selector,
    })) as Record<string, string>;
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': Object.values(element)[0] };
    const press = [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ];
    await this.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin, x: 0, y: 0 }, ...press, ...press],
        },
      ],
    });
    await this.request('DELETE', '/actions');
  }

  /** Drags the first element matching `from` onto the first matching `to` with the pointer, in steps. */
  /**
   * Presses on `from`, moves onto `to` and releases there. `beforeRelease` runs while the button is
   * still down, after the last move, e.g. to scroll the list under a resting pointer.
   */
  async dragTo(label: string, from: string, to: string, beforeRelease?: () => Promise<void>): Promise<void> {
    await this.switchTo(label);
    const find = async (value: string) => {
      const element = (await this.request('POST', '/element', { using: 'css selector', value })) as Record<
        string,
        string
      >;
      return { 'element-6066-11e4-a52e-4f735466cecf': Object.values(element)[0] };
    };
    const [start, end] = [await find(from), await find(to)];
    const steps = Array.from({ length: 5 }, () => ({
      type: 'pointerMove',
      duration: 50,
      origin: end,
      x: 0,
      y: 0,
    }));
    const pointer = (actions: object[]) =>
      this.request('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
      });
    await pointer([
      { type: 'pointerMove', duration: 0, origin: start, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', duration: 50, origin: start, x: 0, y: 10 },
      ...steps,
    ]);
    // Rows make room for the dragged one with an animation, which a loaded machine may finish only
    // after the last move: once the target stands still, go to where it is now.
    let rect = '';
    await waitFor('the drag target to stand still', async () => {
      const now = await this.execute<string>(
        label,
        'return JSON.stringify(document.querySelector(arguments[0])?.getBoundingClientRect() ?? null)',
        to,
      );
      const still = now === rect;
      rect = now;
      return still;
    });
    await pointer([{ type: 'pointerMove', duration: 50, origin: await find(to), x: 0, y: 0 }]);
    if (beforeRelease) await beforeRelease();
    // A last nudge in place lets the page see where the pointer rests before the button goes up.
    await pointer([
      { type: 'pointerMove', duration: 50, origin: 'pointer', x: 0, y: 1 },
      { type: 'pointerUp', button: 0 },
    ]);
    await this.request('DELETE', '/actions');
  }

  /**
   * Runs WebDriver pointer actions (a mouse) in the window, e.g. a press at viewport coordinates:
   * `{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }, { type: 'pointerDown', button: 0 }`.
   */
  async pointerActions(label: string, actions: object[]): Promise<void> {
    await this.switchTo(label);
    await this.request('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
    await this.request('DELETE', '/actions');
  }

  /** A PNG of the window's web view as it is drawn now. */
  async screenshot(label: string): Promise<Buffer> {
    await this.switchTo(label);
    // A view painted without GL compositing answers WebDriver's screenshot only after its next
    // paint, and an idle page never paints again: keep one almost invisible pixel changing.
    await this.request('POST', '/execute/sync', { script: SCREENSHOT_PAINT_START, args: [] });
    try {
      return Buffer.from((await this.request('GET', '/screenshot')) as string, 'base64');
    } finally {
      await this.request('POST', '/execute/sync', { script: SCREENSHOT_PAINT_STOP, args: [] });
    }
  }

  /** Runs an async function body; `done(value)` is the last argument. */
  async executeAsync<T = unknown>(label: string, script: string, ...args: unknown[]): Promise<T> {
    await this.switchTo(label);
    return (await this.request('POST', '/execute/async', { script, args })) as T;
  }

  /** Asks for a new size or position of the window through WebDriver. */
  async setWindowRect(label: string, rect: { width?: number; height?: number; x?: number; y?: number }) {
    await this.switchTo(label);
    await this.request('POST', '/window/rect', rect);
  }

  /** Runs a script body inside the window's child frame number `index`. */
  async executeInFrame<T = unknown>(label: string, index: number, script: string): Promise<T> {
    await this.switchTo(label);
    await this.request('POST', '/frame', { id: index });
    try {
      return (await this.request('POST', '/execute/sync', { script, args: [] })) as T;
    } finally {
      await this.request('POST', '/frame', { id: null });
    }
  }

  /**
   * Runs an async script body in the window: the body ends with `answer(promise)`, and the
   * promise's value comes back here, or its failure is thrown here with its message.
   */
  async run<T = unknown>(label: string, body: string, ...args: unknown[]): Promise<T> {
    const outcome = await this.executeAsync<{ ok: boolean; value: T; error?: string }>(
      label,
      `const done = arguments[arguments.length - 1];
       const answer = (promise) => promise.then((value) => done({ ok: true, value }),
         (e) => done({ ok: false, error: String(e && e.message || e) }));
       ${body}`,
      ...args,
    );
    if (!outcome.ok) throw new Error(outcome.error);
    return outcome.value;
  }

  /** Installs a source script from its text through the main window's plugin manager, as pasting it does. */
  /**
   * Lets source scripts, and the addresses they return, reach this machine, where the tests' own
   * servers run: the user's switch "允许音源访问本机与局域网". The main window knows at once.
   */
  allowScriptsOnThisMachine(): Promise<unknown> {
    return this.run(
      'main',
      `answer(window['@infra/app-config'].setConfigByKey('plugin.allowPrivateNetwork', true));`,
    );
  }

  installScript(code: string): Promise<unknown> {
    return this.executeAsync<unknown>(
      'main',
      `const [code, done] = arguments;
       window['@infra/plugin-manager'].installPluginFromCode(code).then(done, (error) => done(String(error)));`,
      code,
    );
  }

  /**
   * Waits until every record the window has logged so far has reached the host's log files: the
   * window hands them over one after another, a moment after they are logged.
   */
  async logsWritten(label: string): Promise<void> {
    await this.run(label, `answer(window['@infra/logger'].readLogs().then(() => null))`);
  }

  /** Calls a host command from the window and reports the outcome as data. */
  async invoke(label: string, name: string, args: Record<string, unknown> = {}): Promise<InvokeOutcome> {
    return this.executeAsync<InvokeOutcome>(
      label,
      `const [name, args, done] = arguments;
       window.__ULVO_SHELL__.invoke(name, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: typeof error === 'string' ? error : 'non-string: ' + String(error) }));`,
      name,
      args,
    );
  }

  /**
   * Waits until a script body run in the window returns something other than undefined, null or
   * false, and returns that; a script that throws (an element not there yet) counts as "not yet".
   */
  async waitForPage<T = unknown>(label: string, condition: string, timing?: WaitTiming): Promise<Waited<T>> {
    return waitFor(`${condition.trim()} (${label} window)`, () => this.execute<T>(label, condition), timing);
  }

  /** Waits until the window's application has rendered its first frame. */
  async waitReady(label: string): Promise<void> {
    // A first start builds the web view's caches: on a small, loaded machine that takes a while.
    try {
      await waitFor(
        `${label} ready`,
        () => this.execute<number | null>(label, 'return window.__ULVO_READY_AT__ ?? null'),
        { timeoutMs: 120_000 },
      );
    } catch (error) {
      // What the window shows (the start-up's time-out or error screen, say) tells where it stopped.
      const shown = await this.execute<string>(
        label,
        'return document.body?.innerText.slice(0, 400) ?? ""',
      ).catch((reason: unknown) => `(unreadable: ${String(reason)})`);
      const reason = error instanceof Error ? error.message : String(error);
      throw new Error(`${reason}; the window shows: ${JSON.stringify(shown)}`, { cause: error });
    }
  }

  /** The app's top-level X windows, by title, as the window manager sees them. */
  x11Windows(): WindowInfo[] {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const windows: WindowInfo[] = [];
    for (const line of tree.split('\n')) {
      const match =
        /^\s*(0x[0-9a-f]+) "([^"]*)": \("ulvo-player".*?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(
          line,
        );
      if (!match) continue;
      const [, id, title, width, height, x, y] = match;
      let info: string;
      try {
        info = execFileSync('xwininfo', ['-id', id], {
          encoding: 'utf8',
          stdio: ['ignore', 'pipe', 'ignore'],
        });
      } catch {
        continue; // gone since the tree was read (a copy of the app that just ended)
      }
      windows.push({
        id,
        title,
        width: Number(width),
        height: Number(height),
        x: Number(x),
        y: Number(y),
        mapped: /Map State: IsViewable/.test(info),
      });
    }
    return windows;
  }

  /** The input shape of an X window (empty: every click passes through it), read with the X Shape extension. */
  x11InputShape(id: string): { x: number; y: number; width: number; height: number }[] {
    return JSON.parse(x11Helper('input-shape', id)) as {
      x: number;
      y: number;
      width: number;
      height: number;
    }[];
  }

  /** Asks the window to close the way a window manager does (WM_DELETE_WINDOW, as for Alt+F4). */
  x11RequestClose(id: string): void {
    x11Helper('request-close', id);
  }

  async stop(): Promise<void> {
    unstopped.delete(this);
    // Taken before the session ends: once the app has exited, its web processes are no longer
    // below the driver and would be missed.
    const before = processTree(this.driver.pid!);
    try {
      await fetch(`${this.base}/session/${this.sessionId}`, {
        method: 'DELETE',
        signal: AbortSignal.timeout(15_000),
      });
    } catch {
      // the app may already be gone
    }
    // The app's web and network processes outlive it for a moment and keep writing into its
    // folders: end the whole tree and wait for it before removing anything.
    await endProcesses([...new Set([...before, ...processTree(this.driver.pid!)])]);
    if (this.ownsXdg) removeFolder(this.xdg.root);
  }
}

// Debian's python3 carries python3-xlib; another python3 first on the PATH may not.
function x11Helper(command: string, id: string): string {
  return execFileSync(
    '/usr/bin/python3',
    [join(process.cwd(), 'tests', 'e2e', 'x11_window.py'), command, id],
    {
      encoding: 'utf8',
    },
  );
}

export interface Edges {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/**
 * A desktop panel: a dock window that reserves the given screen edges (pixels), so that the window
 * manager's work area leaves them out, until it is stopped.
 */
export async function showPanel(edges: Edges): Promise<{ stop(): Promise<void> }> {
  const panel = spawn(
    '/usr/bin/python3',
    [
      join(process.cwd(), 'tests', 'e2e', 'x11_window.py'),
      'panel',
      ...[edges.left, edges.right, edges.top, edges.bottom].map(String),
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  let said = '';
  panel.stdout!.on('data', (chunk: Buffer) => (said += chunk.toString()));
  await waitFor('the panel to map', () => said.includes('mapped') || panel.exitCode !== null);
  if (panel.exitCode !== null) throw new Error(`the panel ended with ${panel.exitCode}`);
  return {
    stop: async () => {
      panel.kill();
      await waitFor('the panel to end', () => panel.exitCode !== null || panel.signalCode !== null);
    },
  };
}

/** The window manager's work area on the current desktop (_NET_WORKAREA), in screen pixels. */
export function workArea(): { x: number; y: number; width: number; height: number } {
  const [x, y, width, height] = cardinals(
    execFileSync('xprop', ['-root', '_NET_WORKAREA'], { encoding: 'utf8' }),
  );
  return { x, y, width, height };
}

/** The frame the window manager draws around a window (_NET_FRAME_EXTENTS). */
export function frameExtents(id: string): Edges {
  const [left, right, top, bottom] = cardinals(
    execFileSync('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], { encoding: 'utf8' }),
  );
  return { left, right, top, bottom };
}

function cardinals(line: string): number[] {
  const values = line.split('=')[1];
  if (values === undefined) throw new Error(`no values in ${line.trim()}`);
  return values.split(',').map((value) => Number(value.trim()));
}

/** Removes a test's folder; what a straggling process still writes there is left to the system. */
export function removeFolder(folder: string): void {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.warn(`could not remove ${folder}: ${String(error)}`);
  }
}

/** A process and all its descendants, parents first. */
export function processTree(root: number): number[] {
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    const children = spawnSync('pgrep', ['-P', String(tree[i])], { encoding: 'utf8' }).stdout;
    for (const child of children.split('\n').filter(Boolean)) tree.push(Number(child));
  }
  return tree;
}

/**
 * Kills processes, children before parents so that none is handed to a new parent meanwhile, and
 * waits until they are gone; one that will not go is left to the system.
 */
export async function endProcesses(tree: number[]): Promise<void> {
  for (const pid of [...tree].reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already ended
    }
  }
  await waitFor('the processes to end', () => !tree.some(isAlive), { timeoutMs: 10_000 }).catch(() => {});
}

export function isAlive(pid: number): boolean {
  try {
    // A zombie has given up its files already.
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

function commandLine(pid: number): string | null {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  } catch {
    return null;
  }
}

// A start that never opened its session is kept for whoever reads the failure: where every thread
// of the app's processes stood (when gdb is there) and what the processes were.
function recordStuckStart(driverPid: number): void {
  const folder = process.env.ULVO_E2E_ARTIFACTS ?? join(process.cwd(), 'build', 'e2e-artifacts');
  const lines: string[] = [];
  for (const pid of processTree(driverPid)) {
    const command = commandLine(pid);
    if (command === null) continue;
    lines.push(`== ${pid}: ${command}`);
    const gdb = spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt 30'], {
      encoding: 'utf8',
      timeout: 60_000,
    });
    lines.push(gdb.error ? `(no stacks: ${gdb.error.message})` : gdb.stdout);
  }
  try {
    mkdirSync(folder, { recursive: true });
    const file = join(folder, `stuck-start-${Date.now()}.txt`);
    writeFileSync(file, lines.join('\n'));
    console.warn(`the app's start never opened its session; its processes' stacks: ${file}`);
  } catch (error) {
    console.warn(`could not keep the stuck start's stacks: ${String(error)}`);
  }
}

export async function startApp(options: StartOptions = {}): Promise<RunningApp> {
  const ownsXdg = !options.xdg;
  const xdg = options.xdg ?? makeXdgDirs();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...xdgEnv(xdg), ...options.env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok);
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: options.binary ?? binary, args: options.args ?? [] },
          },
        },
      }),
      // The session opens once the app's page has loaded: minutes on a loaded two-core machine.
      signal: AbortSignal.timeout(240_000),
    });
    const json = (await response.json()) as { value: { sessionId?: string } };
    if (!json.value.sessionId) throw new Error('no WebDriver session: ' + JSON.stringify(json.value));
    return new RunningApp(xdg, driver, base, json.value.sessionId, ownsXdg);
  } catch (error) {
    recordStuckStart(driver.pid!);
    // A start that failed must not leave the driver and a half-started app running into the
    // next tests.
    await endProcesses(processTree(driver.pid!));
    if (ownsXdg) removeFolder(xdg.root);
    throw error;
  }
}

/**
 * Drags with the real pointer: presses at `from`, moves to `to` in `steps`, keeps the button down
 * until `probe` gives a value `until` accepts, then releases, and returns that value. The window
 * manager takes a window move over only once the page has asked the host for it, which on a busy
 * machine can be after the last step: meanwhile the hand keeps still but for a one-pixel twitch.
 */
export async function dragWithPointer<T>(
  what: string,
  from: [number, number],
  to: [number, number],
  steps: number,
  probe: () => T,
  until: (value: T) => boolean,
): Promise<T> {
  const pointer = (...args: (string | number)[]) => execFileSync('xdotool', args.map(String));
  pointer('mousemove', '--sync', from[0], from[1], 'mousedown', '1');
  await sleep(300);
  for (let step = 1; step <= steps; step++) {
    const along = (start: number, end: number) => Math.round(start + ((end - start) * step) / steps);
    pointer('mousemove', '--sync', along(from[0], to[0]), along(from[1], to[1]));
    await sleep(40);
  }
  try {
    return await waitFor(
      what,
      () => {
        pointer('mousemove', '--sync', to[0], to[1] + 1);
        pointer('mousemove', '--sync', to[0], to[1]);
        return probe();
      },
      { until },
    );
  } finally {
    pointer('mouseup', '1');
  }
}

/**
 * Writes a sine tone as `<name>.wav` and `<name>.mp3` into `folder` (sox and lame) and returns the
 * MP3's path.
 */
export function makeTone(
  folder: string,
  name: string,
  seconds: number,
  { hz = 440, kbps = 128 }: { hz?: number; kbps?: number } = {},
): string {
  const wav = join(folder, `${name}.wav`);
  const mp3 = join(folder, `${name}.mp3`);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', wav, 'synth', String(seconds), 'sine', String(hz)]);
  execFileSync('lame', ['--quiet', '-b', String(kbps), wav, mp3]);
  return mp3;
}

/** Answers with `body` as a file server does: whole, or the byte range the request asks for. */
export function serveBytes(
  request: IncomingMessage,
  response: ServerResponse,
  body: Buffer,
  type = 'audio/mpeg',
): void {
  const match = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
  const start = match ? Number(match[1]) : 0;
  const end = match?.[2] ? Math.min(Number(match[2]), body.length - 1) : body.length - 1;
  response.writeHead(match ? 206 : 200, {
    'Content-Type': type,
    'Content-Length': end - start + 1,
    'Accept-Ranges': 'bytes',
    ...(match ? { 'Content-Range': `bytes ${start}-${end}/${body.length}` } : {}),
  });
  response.end(body.subarray(start, end + 1));
}

/** Starts a test's server on 127.0.0.1 at a free port and gives its base address. */
export async function listenLocally(server: Server): Promise<string> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

/** Closes a test's server, cutting the connections it still holds open. */
export async function closeServer(server: Server | undefined): Promise<void> {
  if (!server) return;
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
}

/** Files under a folder, for assertions on what the app wrote. */
export function listFiles(folder: string): string[] {
  try {
    return readdirSync(folder);
  } catch {
    return [];
  }
}

export function readText(path: string): string {
  return readFileSync(path, 'utf8');
}

/** Live copies of the app started with this data folder (other test runs may share the machine). */
export function copiesUsing(dataFolder: string): number[] {
  const result = spawnSync('pgrep', ['-x', 'ulvo-player'], { encoding: 'utf8' });
  return result.stdout
    .split('\n')
    .filter(Boolean)
    .map(Number)
    .filter((pid) => {
      try {
        return (
          isAlive(pid) &&
          readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`XDG_DATA_HOME=${dataFolder}\0`)
        );
      } catch {
        return false;
      }
    });
}

/** Whether a name has an owner on the session bus, or on the bus at `address`. */
export function busNameOwned(name: string, address?: string): boolean {
  const bus = address ? ['--address', address] : ['--session'];
  const result = spawnSync(
    'gdbus',
    ['call', ...bus, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus'].concat([
      '--method',
      'org.freedesktop.DBus.NameHasOwner',
      name,
    ]),
    { encoding: 'utf8' },
  );
  return result.stdout.includes('true');
}

/** Whether some copy of the app holds the single-instance name on the session bus. */
export const instanceNameOwned = () => busNameOwned('com.ulvo.player');

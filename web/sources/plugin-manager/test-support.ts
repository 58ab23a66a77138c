// A plugin manager over an in-memory disk and fake workers: a script's sources are written into its
// text as one JSON line, and the fake worker announces them.
import { readScriptHeader, type DelegateRecord, type UpdateNotice } from '../worker';
import type { WorkerHostHooks } from '../worker-host';
import type { Invoke } from './plugin-files';
import type { ScriptHost } from './plugin-entries';
import { PluginManager } from './plugin-manager';
import type { BuiltinPlugin } from './types';

export const DATA = '/data';
export const FOLDER = '/data/ulvo-player-plugins';

type Source = Partial<DelegateRecord> & { platform: string };

export function script(name: string, version: string, sources: Source[], extra = ''): string {
  return `/*!\n * @name ${name}\n * @version ${version}\n */\n${extra}\n//SOURCES:${JSON.stringify(sources)}\n`;
}

interface HttpAnswer {
  statusCode: number;
  body?: string;
  headers?: Record<string, string>;
  refusal?: string;
}

export interface FakeDisk {
  files: Map<string, string>;
  invoke: Invoke;
  calls: { command: string; args: Record<string, unknown> }[];
  http: Map<string, HttpAnswer>;
  sizes: Map<string, number>;
}

export function fakeDisk(initial: Record<string, string> = {}): FakeDisk {
  const files = new Map(Object.entries(initial));
  // The size the host reports for a file whose content the test does not hold (a sparse file).
  const sizes = new Map<string, number>();
  const http = new Map<string, HttpAnswer>();
  const calls: FakeDisk['calls'] = [];
  const invoke = (async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const path = args.path as string;
    switch (command) {
      case 'fs_mkdir':
        return null;
      case 'fs_read_file': {
        if (!files.has(path)) throw new Error('not found');
        if (sizes.get(path)! > 64 * 1024 * 1024) throw 'file too large to read at once (over 64 MiB)';
        const cap = args.maxBytes as number | undefined;
        // The host's refusal is a plain text, as the bridge delivers it.
        const size = sizes.get(path) ?? new TextEncoder().encode(files.get(path)).length;
        if (cap !== undefined && size > cap) throw `file too large (over ${cap} bytes)`;
        return files.get(path);
      }
      case 'fs_write_file':
        files.set(path, args.content as string);
        return null;
      case 'fs_remove':
        files.delete(path);
        return null;
      case 'fs_is_file':
        return files.has(path);
      case 'fs_stat':
        if (!files.has(path)) return { kind: 'missing', size: 0 };
        return { kind: 'file', size: sizes.get(path) ?? new TextEncoder().encode(files.get(path)).length };
      case 'fs_rename': {
        const text = files.get(args.src as string);
        if (text === undefined) throw new Error('not found');
        files.delete(args.src as string);
        files.set(args.dest as string, text);
        return null;
      }
      case 'fs_read_dir': {
        const prefix = `${path}/`;
        return [...files.keys()]
          .filter((name) => name.startsWith(prefix) && !name.slice(prefix.length).includes('/'))
          .map((name) => name.slice(prefix.length));
      }
      case 'http_request': {
        const address = new URL(args.url as string);
        address.searchParams.delete('_t');
        const answer = http.get(address.toString());
        if (!answer) throw new Error('network');
        // The host's refusal is its bare code, as the bridge delivers it.
        if (answer.refusal) throw answer.refusal;
        return { statusCode: answer.statusCode, headers: answer.headers ?? {}, body: answer.body };
      }
      default:
        throw new Error(`Command ${command} not found`);
    }
  }) as Invoke;
  return { files, invoke, calls, http, sizes };
}

export type MethodImpl = (platform: string, args: unknown[]) => unknown;

export class FakeHost implements ScriptHost {
  terminated = false;
  isSwitchedOff = false;
  notice: UpdateNotice | null = null;
  constructor(
    readonly hooks: WorkerHostHooks,
    private readonly methods: Record<string, MethodImpl>,
  ) {}

  async initialize(code: string): Promise<DelegateRecord[]> {
    const line = code.split('\n').find((text) => text.startsWith('//SOURCES:'));
    if (!line) return [];
    const sources = JSON.parse(line.slice('//SOURCES:'.length)) as Source[];
    const { version } = readScriptHeader(code);
    return sources.map((source) => ({
      version,
      lxSourceKey: 'kw',
      sourceName: '',
      defaultSearchType: 'music',
      supportedSearchType: [],
      supportedMethod: ['getMediaSource'],
      _path: '',
      hash: '',
      path: '',
      ...source,
    }));
  }

  async callMethod(platform: string, method: string, args: unknown[]): Promise<unknown> {
    const run = this.methods[method];
    if (!run) throw new Error(`no ${method}`);
    return run(platform, args);
  }

  takeUpdateAlert(): UpdateNotice | null {
    const notice = this.notice;
    this.notice = null;
    return notice;
  }

  terminate(): void {
    this.terminated = true;
  }

  /** Plays the worker host ending its worker too often. */
  switchOff(): void {
    this.isSwitchedOff = true;
    this.hooks.onSwitchedOff?.('unresponsive');
  }

  revive(): void {
    this.isSwitchedOff = false;
  }
}

export interface Setup {
  disk: FakeDisk;
  config: Record<string, unknown>;
  hosts: FakeHost[];
  methods: Record<string, MethodImpl>;
  meta: Map<string, Record<string, unknown>>;
  local: BuiltinPlugin;
  userData: string;
  /** The lines the manager wrote to the log, each as its messages joined. */
  logs: string[];
  createHost?(hooks: WorkerHostHooks): ScriptHost;
}

export function setup(partial: Partial<Setup> = {}): Setup {
  return {
    disk: partial.disk ?? fakeDisk(),
    config: partial.config ?? {},
    hosts: [],
    logs: [],
    methods: partial.methods ?? {},
    meta: partial.meta ?? new Map(),
    userData: partial.userData ?? DATA,
    createHost: partial.createHost,
    local: partial.local ?? {
      platform: '本地',
      _path: '',
      getMediaSource: (item: { localPath?: string }) => ({ url: `asset://${item.localPath}` }),
      getLyric: () => null,
      importMusicItem: () => null,
      importMusicSheet: () => [],
      getMusicInfo: () => null,
    },
  };
}

export function startManager(s: Setup): PluginManager {
  return new PluginManager({
    invoke: s.disk.invoke,
    createHost: (hooks) => {
      if (s.createHost) return s.createHost(hooks);
      const host = new FakeHost(hooks, s.methods);
      s.hosts.push(host);
      return host;
    },
    readConfig: async (key) => s.config[key],
    writeConfig: (key, value) => {
      s.config[key] = value;
    },
    log: (entry) => void s.logs.push(entry.messages.join(' ')),
    localPlugin: s.local,
    mediaMeta: () => ({
      getMeta: async (platform, id) => s.meta.get(`${platform}/${id}`) ?? null,
      setMeta: async (platform, id, patch) => {
        s.meta.set(`${platform}/${id}`, { ...s.meta.get(`${platform}/${id}`), ...patch });
      },
    }),
    getRawMusicItem: async () => null,
    fetchText: async () => null,
    userDataPath: () => s.userData,
  });
}

export function scriptFiles(disk: FakeDisk): string[] {
  return [...disk.files.keys()].filter((path) => path.startsWith(`${FOLDER}/`));
}

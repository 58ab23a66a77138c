import { createKeybindingsHandler, type KeyBindingMap } from 'tinykeys';
import { localBindings, platformModifier, type Modifier, type ShortcutTable } from './shortcut-bindings';

const ENABLE_KEY = 'shortCut.enableLocal';
const TABLE_KEY = 'shortCut.shortcuts';

export interface ShortcutConfig {
  getConfigByKey(key: string): unknown;
  onConfigUpdated(callback: (patch: Record<string, unknown>) => void): void;
}

export interface ShortcutCommandSink {
  sendCommand(command: string, data?: unknown): void;
}

// Typing belongs to the field that has the focus.
function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(element.tagName) || element.isContentEditable;
}

// A key held down repeats its key-down. Holding a volume key keeps changing the volume; every
// other action (a toggle, a skip) happens once per press, or a held key would flip mini mode or
// the desktop lyric on and off and skip many tracks.
const REPEATING_ACTIONS: ReadonlySet<string> = new Set(['volume-up', 'volume-down']);

// Keys pressed while the main window has the focus become the same commands the lyric and
// mini-mode windows send, so the main window's own command handlers carry them out.
export class ShortcutManager {
  private appConfig: ShortcutConfig | null = null;
  private appSync: ShortcutCommandSink | null = null;
  private removeHandlers: (() => void) | null = null;

  constructor(
    private readonly target: Pick<Window, 'addEventListener' | 'removeEventListener'> = globalThis,
    private readonly modifier: Modifier = platformModifier(),
  ) {}

  setup({ appConfig, appSync }: { appConfig: ShortcutConfig; appSync: ShortcutCommandSink }): void {
    if (this.appConfig) return;
    this.appConfig = appConfig;
    this.appSync = appSync;
    this.applyLocalShortcuts();
    appConfig.onConfigUpdated((patch) => {
      if (ENABLE_KEY in patch || TABLE_KEY in patch) this.applyLocalShortcuts();
    });
  }

  applyLocalShortcuts(): void {
    this.removeHandlers?.();
    this.removeHandlers = null;
    const config = this.appConfig;
    const sync = this.appSync;
    if (!config || !sync) return;
    const table = config.getConfigByKey(TABLE_KEY);
    if (config.getConfigByKey(ENABLE_KEY) === false || !table || typeof table !== 'object') return;

    const map: KeyBindingMap = {};
    for (const [binding, action] of localBindings(table as ShortcutTable, this.modifier)) {
      map[binding] = (event) => {
        if (isTypingTarget(event.target)) return;
        event.preventDefault();
        if (event.repeat && !REPEATING_ACTIONS.has(action)) return;
        sync.sendCommand(action);
      };
    }
    if (Object.keys(map).length === 0) return;
    const listener = createKeybindingsHandler(map);
    this.target.addEventListener('keydown', listener);
    this.removeHandlers = () => this.target.removeEventListener('keydown', listener);
  }
}

export const shortcutManager = new ShortcutManager();

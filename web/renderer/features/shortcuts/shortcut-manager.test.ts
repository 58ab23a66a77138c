import { afterEach, describe, expect, it } from 'vitest';
import { localKeysOf, normalizeBinding } from './shortcut-bindings';
import { ShortcutManager } from './shortcut-manager';
import type { Modifier } from './shortcut-bindings';

describe('normalizeBinding', () => {
  it.each([
    ['CmdOrCtrl+Shift+K', 'Control', 'Control+Shift+k'],
    ['CmdOrCtrl+Shift+K', 'Meta', 'Meta+Shift+k'],
    ['Alt+ArrowUp', 'Control', 'Alt+ArrowUp'],
    ['option+up', 'Control', 'Alt+ArrowUp'],
    ['command+esc', 'Control', 'Meta+Escape'],
    ['CmdOrCtrl+ ', 'Control', 'Control+Space'],
    ['Shift+numadd', 'Control', 'Shift++'],
    ['CmdOrCtrl++', 'Control', 'Control++'],
    ['MediaNextTrack', 'Control', 'MediaTrackNext'],
    ['Ctrl+F5', 'Control', 'Control+F5'],
    ['CmdOrCtrl+Shift', 'Control', ''],
  ] as [string, Modifier, string][])('%s with %s', (text, modifier, expected) => {
    expect(normalizeBinding(text, modifier)).toBe(expected);
  });
});

interface Fixture {
  manager: ShortcutManager;
  sent: string[];
  update: (patch: Record<string, unknown>) => void;
}

let live: Fixture[] = [];
afterEach(() => {
  // Switched off, a manager takes its listener off the window.
  live.forEach((fixture) => fixture.update({ 'shortCut.enableLocal': false }));
  live = [];
  document.body.innerHTML = '';
});

function start(initial: Record<string, unknown>, modifier: Modifier = 'Control'): Fixture {
  const config: Record<string, unknown> = { 'shortCut.enableLocal': true, ...initial };
  let listener: (patch: Record<string, unknown>) => void = () => {};
  const sent: string[] = [];
  const manager = new ShortcutManager(window, modifier);
  manager.setup({
    appConfig: {
      getConfigByKey: (key) => config[key],
      onConfigUpdated: (callback) => void (listener = callback),
    },
    appSync: { sendCommand: (command) => void sent.push(command) },
  });
  const fixture: Fixture = {
    manager,
    sent,
    update: (patch) => {
      Object.assign(config, patch);
      listener(patch);
    },
  };
  live.push(fixture);
  return fixture;
}

type Held = Partial<
  Pick<KeyboardEventInit, 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' | 'code' | 'repeat'>
>;
function press(key: string, held: Held = {}, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...held });
  target.dispatchEvent(event);
  return event;
}

describe('localKeysOf', () => {
  it.each([
    ['a recorded binding', { 'play/pause': { local: ['Ctrl', 'P'] } }, ['Ctrl', 'P']],
    ['one text', { 'play/pause': { local: 'Ctrl+P' } }, null],
    ['a number', { 'play/pause': { local: 7 } }, null],
    ['a list holding a number', { 'play/pause': { local: ['Ctrl', 7] } }, null],
    ['an entry that is a text', { 'play/pause': 'Ctrl+P' }, null],
    ['a table that is a list', [{ local: ['Ctrl', 'P'] }], null],
    ['no table', null, null],
  ])('%s reads as %j', (_name, table, keys) => {
    expect(localKeysOf(table, 'play/pause')).toEqual(keys);
  });
});

describe('ShortcutManager', () => {
  it('sends the bound action for the exact combination only', () => {
    const { sent } = start({ 'shortCut.shortcuts': { 'skip-next': { local: ['CmdOrCtrl', 'Shift', 'K'] } } });
    press('k', { metaKey: true, shiftKey: true });
    press('K', { ctrlKey: true });
    press('K', { ctrlKey: true, shiftKey: true, altKey: true });
    expect(sent).toEqual([]);
    const hit = press('K', { ctrlKey: true, shiftKey: true });
    expect(sent).toEqual(['skip-next']);
    expect(hit.defaultPrevented).toBe(true);
  });

  it('acts once per press for a held key, except for the volume steps', () => {
    const { sent } = start({
      'shortCut.shortcuts': {
        'toggle-minimode': { local: ['CmdOrCtrl', 'Shift', 'M'] },
        'skip-next': { local: ['N'] },
        'volume-up': { local: ['Up'] },
      },
    });
    for (const repeat of [false, true, true]) {
      const toggle = press('M', { ctrlKey: true, shiftKey: true, repeat });
      expect(toggle.defaultPrevented).toBe(true);
      press('n', { repeat });
      press('ArrowUp', { repeat });
    }
    expect(sent).toEqual(['toggle-minimode', 'skip-next', 'volume-up', 'volume-up', 'volume-up']);
  });

  it('uses Command for the platform modifier on Apple systems', () => {
    const { sent } = start({ 'shortCut.shortcuts': { 'play/pause': { local: ['CmdOrCtrl', 'P'] } } }, 'Meta');
    press('p', { ctrlKey: true });
    press('p', { metaKey: true });
    expect(sent).toEqual(['play/pause']);
  });

  it('leaves keys typed into a field or editable text to it', () => {
    const { sent } = start({
      'shortCut.shortcuts': { 'play/pause': { local: [' '] }, 'skip-next': { local: ['N'] } },
    });
    const input = document.createElement('input');
    const editable = document.createElement('div');
    editable.contentEditable = 'true';
    document.body.append(input, editable);
    for (const target of [input, editable]) {
      const typed = press('n', {}, target);
      expect(typed.defaultPrevented).toBe(false);
    }
    expect(press(' ', { code: 'Space' }, input).defaultPrevented).toBe(false);
    expect(sent).toEqual([]);
    press(' ', { code: 'Space' });
    press('n');
    expect(sent).toEqual(['play/pause', 'skip-next']);
  });

  it('gives a binding claimed twice to the later action and skips empty entries', () => {
    const { sent } = start({
      'shortCut.shortcuts': {
        'volume-up': { local: ['Alt', 'Up'] },
        'volume-down': { local: ['Alt', 'ArrowUp'] },
        'skip-next': { local: [] },
        'skip-previous': { local: null },
        'like/dislike': null,
      },
    });
    press('ArrowUp', { altKey: true });
    expect(sent).toEqual(['volume-down']);
  });

  it('follows the switch and the stored bindings as they change', () => {
    const { sent, update } = start({ 'shortCut.shortcuts': { 'skip-next': { local: ['N'] } } });
    update({ 'shortCut.enableLocal': false });
    press('n');
    expect(sent).toEqual([]);
    update({ 'shortCut.enableLocal': true });
    press('n');
    expect(sent).toEqual(['skip-next']);
    update({ 'shortCut.shortcuts': { 'skip-previous': { local: ['B'] } } });
    press('n');
    press('b');
    expect(sent).toEqual(['skip-next', 'skip-previous']);
  });

  it('has nothing to do without stored bindings', () => {
    const { sent } = start({});
    expect(press('n').defaultPrevented).toBe(false);
    expect(sent).toEqual([]);
  });
});

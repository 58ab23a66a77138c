import { describe, expect, it } from 'vitest';
import { radioKeyAction, type KeyContext } from './explorer-keys';

const closed: KeyContext = {
  panelOpen: false,
  favouritesOpen: false,
  historyOpen: false,
  international: true,
};

function element(html: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector('[data-target]') ?? host.firstElementChild!;
}

describe('radio page keys', () => {
  it('Escape closes the panel first, then the favourites, then the history, then leaves', () => {
    const body = document.body;
    const escape = (context: Partial<KeyContext>) =>
      radioKeyAction({ key: 'Escape', target: body }, { ...closed, ...context });
    expect(escape({ panelOpen: true, favouritesOpen: true })).toBe('close-panel');
    expect(escape({ favouritesOpen: true, historyOpen: true })).toBe('close-favourites');
    expect(escape({ historyOpen: true })).toBe('close-history');
    expect(escape({})).toBe('leave');
  });

  it('Escape inside the search field closes the panel, but never leaves from a field', () => {
    const input = element('<input data-target>');
    expect(radioKeyAction({ key: 'Escape', target: input }, { ...closed, panelOpen: true })).toBe(
      'close-panel',
    );
    expect(radioKeyAction({ key: 'Escape', target: input }, closed)).toBeNull();
  });

  it.each([
    ['/', 'search'],
    ['g', 'view'],
    ['f', 'favourite'],
    ['l', 'lock'],
    [' ', 'play'],
    ['ArrowLeft', 'previous'],
    ['ArrowRight', 'next'],
    ['x', null],
  ])('%j asks for %s', (key, action) => {
    expect(radioKeyAction({ key, target: document.body }, closed)).toBe(action);
  });

  it.each([
    ['a button', '<button data-target>播放</button>', {}, 'close-history'],
    ['a role button', '<div role="button"><span data-target>x</span></div>', {}, 'close-history'],
    ['a link', '<a href="#x" data-target>x</a>', {}, 'close-history'],
    ['an editable element', '<div contenteditable="true" data-target>x</div>', {}, null],
    ['a select', '<select data-target></select>', {}, null],
    ['a composing input method', '<div data-target></div>', { isComposing: true }, null],
    ['Ctrl', '<div data-target></div>', { ctrlKey: true }, null],
    ['Alt', '<div data-target></div>', { altKey: true }, null],
  ] as const)('ignores Space from %s; Escape there gives %s', (_name, html, extra, escape) => {
    const target = element(html);
    expect(radioKeyAction({ key: ' ', target, ...extra }, closed)).toBeNull();
    expect(radioKeyAction({ key: 'Escape', target, ...extra }, { ...closed, historyOpen: true })).toBe(
      escape,
    );
  });

  it('g switches the view only in international mode', () => {
    expect(
      radioKeyAction({ key: 'g', target: document.body }, { ...closed, international: false }),
    ).toBeNull();
  });
});

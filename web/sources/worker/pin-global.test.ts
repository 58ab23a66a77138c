import { describe, expect, it } from 'vitest';
import { pinGlobal } from './pin-global';

function scopeWith(inherited: Record<string, unknown>): Record<string, unknown> {
  const proto = Object.create(Object.create(null) as object) as Record<string, unknown>;
  Object.assign(Object.getPrototypeOf(proto) as object, inherited);
  return Object.create(proto) as Record<string, unknown>;
}

describe('pinGlobal', () => {
  it.each([
    ['an inherited name', undefined],
    ['an inherited name replaced by a value', 'replacement'],
  ])('%s cannot be reached, restored or assigned by the script', (_, value) => {
    const scope = scopeWith({ fetch: 'native' });
    pinGlobal(scope, 'fetch', value);
    expect(scope.fetch).toBe(value);
    expect(() => {
      scope.fetch = 'script';
    }).toThrow(TypeError);
    delete (Object.getPrototypeOf(scope) as Record<string, unknown>).fetch;
    expect(Object.getOwnPropertyDescriptor(scope, 'fetch')).toMatchObject({
      configurable: false,
      writable: false,
    });
    expect(scope.fetch).toBe(value);
  });

  it('a name the scope never had is pinned too, so the script cannot define it', () => {
    const scope = scopeWith({});
    pinGlobal(scope, 'caches');
    expect('caches' in scope).toBe(true);
    expect(() => Object.defineProperty(scope, 'caches', { value: 'script' })).toThrow(TypeError);
  });

  it('refuses to go on when a non-configurable own property keeps the name', () => {
    const scope = scopeWith({});
    Object.defineProperty(scope, 'Worker', { value: 'native', configurable: false });
    expect(() => pinGlobal(scope, 'Worker')).toThrow('cannot take "Worker"');
  });
});

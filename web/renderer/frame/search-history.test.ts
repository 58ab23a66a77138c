import { beforeEach, describe, expect, it } from 'vitest';
import { addSearchHistory, clearSearchHistory, readSearchHistory } from './search-history';

describe('search history', () => {
  beforeEach(() => localStorage.clear());

  it('puts a trimmed search first and removes the older copy', () => {
    localStorage.setItem('search.history', JSON.stringify(['x', 'abc', 'y']));
    expect(addSearchHistory('  abc ', undefined)).toEqual(['abc', 'x', 'y']);
    expect(readSearchHistory()).toEqual(['abc', 'x', 'y']);
  });

  it('drops the oldest entry beyond the configured length', () => {
    localStorage.setItem('search.history', JSON.stringify(['c', 'b', 'a']));
    expect(addSearchHistory('d', 3)).toEqual(['d', 'c', 'b']);
  });

  it('keeps 30 entries when no length is configured', () => {
    localStorage.setItem('search.history', JSON.stringify(Array.from({ length: 30 }, (_, i) => `q${i}`)));
    const next = addSearchHistory('new', undefined);
    expect(next).toHaveLength(30);
    expect(next[0]).toBe('new');
    expect(next).not.toContain('q29');
  });

  it('ignores blank text', () => {
    localStorage.setItem('search.history', JSON.stringify(['a']));
    expect(addSearchHistory('   ', 30)).toEqual(['a']);
  });

  it.each([['not json'], ['{"a":1}'], ['null']])('reads %s as an empty history', (stored) => {
    localStorage.setItem('search.history', stored);
    expect(readSearchHistory()).toEqual([]);
  });

  it('clears the stored list', () => {
    addSearchHistory('a', 30);
    clearSearchHistory();
    expect(localStorage.getItem('search.history')).toBeNull();
  });
});

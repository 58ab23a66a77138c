import { describe, expect, it } from 'vitest';
import { countryDisplayName, languageDisplayName } from './display-names';

const systemLanguage = (code: string) => new Intl.DisplayNames(['zh-CN'], { type: 'language' }).of(code);

describe('radio display names', () => {
  it.each([
    ['HK', undefined, '中国香港'],
    ['mo', undefined, '中国澳门'],
    ['TW', 'Taiwan', '中国台湾'],
    ['DE', 'Germany', '德国'],
    ['XK1', 'Kosovo', 'Kosovo'],
    ['', 'The Internet', 'The Internet'],
    ['ZZZ', '', 'ZZZ'],
  ])('country %s (%s) shows as %s', (code, name, shown) => {
    expect(countryDisplayName(code, name)).toBe(shown);
  });

  it.each([
    ['english, spanish', '英语 / 西班牙语'],
    ['English UK', '英式英语'],
    ['american english', '美式英语'],
    ['Português (Brasil)', '巴西葡萄牙语'],
    ['swiss german', '德语'],
    ['spanish,english', '西班牙语 / 英语'],
    ['klingon', 'Klingon'],
    ['', ''],
  ])('language %j shows as %s', (text, shown) => {
    expect(languageDisplayName(text)).toBe(shown);
  });

  it('uses the system name for a short code', () => {
    expect(languageDisplayName('pt')).toBe(systemLanguage('pt'));
    expect(languageDisplayName('pt')).not.toBe('Pt');
  });
});

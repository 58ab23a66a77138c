import { describe, expect, it } from 'vitest';
import { isPublicHttpUrl } from './public-url';
import { normalizeCountryCode, normalizeRadioMode, radioBitrateFilter } from './radio-config';
import { isRadioMusicItem, normalizeRadioList, normalizeRadioMusicItem } from './station-record';

const details = {
  country: 'Germany',
  countryCode: 'DE',
  language: 'german',
  tags: ['pop'],
  codec: 'MP3',
  bitrate: 128,
  clickCount: 3,
  clickTrend: -1,
  votes: 2,
};
const station = {
  platform: 'radio-browser',
  id: '96062A7B-0601-11E8-AE97-52543BE04C81',
  title: 'Station',
  artist: 'Germany · german',
  album: 'MP3 · 128 kbps',
  radioBrowser: details,
};
const domestic = (id: string) => ({ ...station, platform: 'radio-domestic', id });

describe('station records', () => {
  it.each([
    ['a full international record, upper-case UUID', station, true],
    ['a catalogue station', domestic('cn:cnr-news'), true],
    ['a service channel', domestic('wyfm:123456789012345678'), true],
    ['an internet-radio channel', domestic('qtfm:20500149'), true],
    ['a channel with a leading zero', domestic('wyfm:0123'), false],
    ['a channel with 19 digits', domestic('qtfm:1234567890123456789'), false],
    ['an unknown catalogue id', domestic('cn:other'), false],
    ['a UUID on the domestic platform', domestic(station.id), false],
    ['another platform', { ...station, platform: 'kg' }, false],
    ['an id that is not a UUID', { ...station, id: '96062a7b-0601-11e8-ae97-52543be04c8' }, false],
    ['an empty title', { ...station, title: '' }, false],
    ['a missing album', { ...station, album: undefined }, false],
    ['a latitude past 90', { ...station, radioBrowser: { ...details, geoLat: 90.5 } }, false],
    ['a longitude at 180', { ...station, radioBrowser: { ...details, geoLong: -180 } }, true],
    ['an infinite bitrate', { ...station, radioBrowser: { ...details, bitrate: Infinity } }, false],
    ['a tag that is not text', { ...station, radioBrowser: { ...details, tags: [1] } }, false],
    ['no details', { ...station, radioBrowser: null }, false],
  ])('%s', (_what, value, valid) => {
    expect(isRadioMusicItem(value)).toBe(valid);
  });

  it('copies only the record fields, with a fresh tag list and the UUID in lower case', () => {
    const copy = normalizeRadioMusicItem({ ...station, extra: 1, radioBrowser: { ...details, other: 2 } });
    expect(copy).toEqual({ ...station, id: station.id.toLowerCase() });
    expect(copy?.radioBrowser.tags).not.toBe(details.tags);
  });

  it('keeps the valid records of one platform, the first of each id, up to the limit', () => {
    const list = [
      station,
      domestic('cn:cnr-news'),
      { ...station, title: 'Again' },
      { ...station, id: '11111111-1111-1111-1111-111111111111' },
      { ...station, id: '22222222-2222-2222-2222-222222222222' },
      'junk',
    ];
    const kept = normalizeRadioList(list, 'radio-browser', 2);
    expect(kept.map((s) => [s.id, s.title])).toEqual([
      [station.id.toLowerCase(), 'Station'],
      ['11111111-1111-1111-1111-111111111111', 'Station'],
    ]);
    expect(normalizeRadioList('nope', 'radio-browser')).toEqual([]);
  });

  it('normalises the configuration values', () => {
    expect([normalizeRadioMode('domestic'), normalizeRadioMode('x')]).toEqual(['domestic', 'international']);
    expect([' de ', 'DEU', 'd1', 7].map(normalizeCountryCode)).toEqual(['DE', '', '', '']);
    expect(radioBitrateFilter('320')).toMatchObject({ label: '320 kbps', min: 320, max: 320 });
    expect(radioBitrateFilter('999').key).toBe('all');
  });
});

describe('public stream addresses', () => {
  it.each([
    ['https://stream.example.com/live.mp3', true],
    ['http://8.8.8.8:8000/', true],
    ['http://[2001:db8::1]/', true],
    ['http://vm/stream', true],
    ['', false],
    ['ftp://stream.example.com/', false],
    ['https://user:pw@stream.example.com/', false],
    ['http://localhost:8000/', false],
    ['http://LOCALHOST./', false],
    ['http://radio.localhost/', false],
    ['http://nas.local/', false],
    ['http://box.localdomain/', false],
    ['http://127.0.0.1/', false],
    ['http://10.1.2.3/', false],
    ['http://0.0.0.0/', false],
    ['http://100.64.0.1/', false],
    ['http://100.128.0.1/', true],
    ['http://169.254.1.1/', false],
    ['http://172.16.0.1/', false],
    ['http://172.32.0.1/', true],
    ['http://192.0.0.8/', false],
    ['http://192.0.2.1/', false],
    ['http://192.168.1.10/', false],
    ['http://198.18.0.1/', false],
    ['http://198.51.100.7/', false],
    ['http://203.0.113.9/', false],
    ['http://224.0.0.1/', false],
    ['http://[::1]/', false],
    ['http://[::]/', false],
    ['http://[::ffff:8.8.8.8]/', false],
    ['http://[fd00::1]/', false],
    ['http://[fe80::1]/', false],
    ['http://[fec0::1]/', false],
    ['http://[ff02::1]/', false],
  ])('%s -> %s', (address, expected) => {
    expect(isPublicHttpUrl(address)).toBe(expected);
  });
});

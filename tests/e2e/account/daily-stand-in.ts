// A stand-in of the service for the daily list's size: it signs in at once, offers a radar of one
// song, and answers the daily songs with however many songs a test asks for, each about as large
// as the service's own (100,000 of them are 31.7 MB, under the host's cap on an answer).
import { SIGN_IN_PAGE, type StandIn, startStandIn } from './stand-in';

const FIRST_ID = 1859245776000000000n; // beyond 2^53, as the service's newer ids are
const COVER = 'https://p1.music.126.net/' + 'a'.repeat(22) + '==/';

function dailySong(index: number, prefix: string): string {
  const id = (FIRST_ID + BigInt(index)).toString();
  const artist = index % 977;
  const album = index % 4099;
  return (
    `{"id":${id},"name":"${prefix}${index + 1}","ar":[{"id":${artist},"name":"测试歌手${artist}"}],` +
    `"al":{"id":${album},"name":"测试专辑${album}","picUrl":"${COVER}10995116327${String(album).padStart(7, '0')}.jpg"},` +
    `"dt":${180000 + (index % 120000)},"reason":"根据你可能喜欢的单曲推荐","fee":8,"mv":0,"pop":100,"cp":7003000}`
  );
}

/** The daily songs' answer: `count` songs named `prefix` and their place in the list. */
export function dailyAnswer(count: number, prefix: string): string {
  const songs: string[] = [];
  for (let index = 0; index < count; index += 1) songs.push(dailySong(index, prefix));
  return `{"code":200,"data":{"dailySongs":[${songs.join(',')}],"recommendReasons":[]}}`;
}

const RADAR_SONG = `{"id":501,"name":"雷达一","ar":[{"name":"测试歌手"}],"al":{"name":"测试专辑"},"dt":20000}`;

export const dailyName = (answer: number) => `日推${answer}-`;

/**
 * Serves the daily list of `songs` songs; their names are `dailyName(n)` and their place, where n
 * counts the daily answers given so far (from 1), so that a list loaded again can be told apart.
 */
export async function startDailyStandIn(songs: number): Promise<StandIn> {
  let answered = 0;
  const api: Record<string, string> = {
    '/weapi/w/nuser/account/get': `{"code":200,"profile":{"userId":42,"nickname":"日推听众"}}`,
    '/weapi/v1/discovery/recommend/resource': `{"code":200,"recommend":[{"id":77,"name":"私人雷达"}]}`,
    '/weapi/v6/playlist/detail': `{"code":200,"playlist":{"name":"私人雷达","tracks":[${RADAR_SONG}],"trackIds":[{"id":501}]}}`,
  };
  return startStandIn((request) => {
    const path = new URL(request.url ?? '/', 'https://stand-in').pathname;
    if (path === '/') return { status: 200, type: 'text/html', body: SIGN_IN_PAGE };
    if (path === '/signin')
      return { status: 204, cookies: ['MUSIC_U=session-token; Max-Age=86400; Path=/; Secure'], body: '' };
    if (path === '/weapi/v3/discovery/recommend/songs')
      return { status: 200, body: dailyAnswer(songs, dailyName((answered += 1))) };
    const body = api[path];
    return body === undefined ? { status: 404, body: 'missing' } : { status: 200, body };
  });
}

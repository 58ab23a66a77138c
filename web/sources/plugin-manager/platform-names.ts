// What the user reads for a platform. A script's delegates are called "<script name>-<key>", and
// items and sheets carry that platform, so the key after the last dash names the catalogue too.
const PLATFORM_NAMES: Readonly<Record<string, string>> = {
  kw: '酷我音乐',
  kg: '酷狗音乐',
  tx: 'QQ音乐',
  wy: '网易云音乐',
  mg: '咪咕音乐',
  qs: '汽水',
  qishui: '汽水',
  bili: 'B站',
  local: '本地音乐',
};

const known = (key: string | undefined): string | undefined =>
  key && Object.hasOwn(PLATFORM_NAMES, key) ? PLATFORM_NAMES[key] : undefined;

export function platformDisplayName(platform: string, lxSourceKey?: string): string {
  const dash = platform.lastIndexOf('-');
  return (
    known(lxSourceKey) ??
    known(platform) ??
    (dash > 0 ? known(platform.slice(dash + 1)) : undefined) ??
    platform
  );
}

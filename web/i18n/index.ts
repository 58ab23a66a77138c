// The zh-CN resource: every JSON file of zh-CN/ holds one object whose members are merged (deeply,
// so that two areas may add keys to one namespace) into the single library namespace.
export type Resource = { [key: string]: string | Resource };

const NAMESPACE_ORDER = [
  'diagnostics',
  'common',
  'status',
  'app',
  'search',
  'radio',
  'playlist',
  'playback',
  'lyric',
  'media',
  'plugin',
  'download',
  'settings',
  'theme',
  'migration',
  'local_music',
  'quality',
  'toplist',
  'history',
  'netease',
];

const files = import.meta.glob<Resource>('./zh-CN/*.json', { eager: true, import: 'default' });

export function mergeResources(target: Resource, source: Resource): Resource {
  for (const [key, value] of Object.entries(source)) {
    const existing = target[key];
    if (typeof value === 'object' && value !== null && typeof existing === 'object' && existing !== null) {
      mergeResources(existing, value);
    } else if (typeof value === 'object' && value !== null) {
      target[key] = mergeResources({}, value);
    } else {
      target[key] = value;
    }
  }
  return target;
}

function buildResource(): Resource {
  const merged: Resource = {};
  for (const path of Object.keys(files).sort()) mergeResources(merged, files[path]);
  const ordered: Resource = {};
  for (const name of NAMESPACE_ORDER) if (merged[name]) ordered[name] = merged[name];
  for (const [name, value] of Object.entries(merged)) if (!(name in ordered)) ordered[name] = value;
  return ordered;
}

export const zhCNResource: Resource = buildResource();
export const LANGUAGES = ['zh-CN'];

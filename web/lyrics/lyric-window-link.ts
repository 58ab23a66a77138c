export interface LyricSwitches {
  enabled: boolean;
  alwaysOnTop: boolean;
  locked: boolean;
}

export interface LyricLinkConfig {
  getConfigByKey(key: string): unknown;
  onConfigUpdated(callback: (patch: Record<string, unknown>) => void): void;
}

const SWITCH_KEYS: [keyof LyricSwitches, string, boolean][] = [
  ['enabled', 'lyric.enableDesktopLyric', false],
  ['alwaysOnTop', 'lyric.alwaysOnTop', true],
  ['locked', 'lyric.lockLyric', false],
];

// The host learns the three desktop-lyric switches only from here, whichever window changed
// them: at start-up, then once per configuration update that really changes one.
export function startLyricWindowLink(
  config: LyricLinkConfig,
  syncLyricWindow: (switches: LyricSwitches) => void,
): void {
  const switches = {} as LyricSwitches;
  for (const [field, key, fallback] of SWITCH_KEYS) {
    const value = config.getConfigByKey(key);
    switches[field] = typeof value === 'boolean' ? value : fallback;
  }
  syncLyricWindow({ ...switches });

  config.onConfigUpdated((patch) => {
    let changed = false;
    for (const [field, key] of SWITCH_KEYS) {
      if (!Object.hasOwn(patch, key)) continue;
      const value = Boolean(patch[key]);
      if (value === switches[field]) continue;
      switches[field] = value;
      changed = true;
    }
    if (changed) syncLyricWindow({ ...switches });
  });
}

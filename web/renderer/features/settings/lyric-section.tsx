import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { globalContext } from '@infra/index';
import { useAppConfig } from '@web/renderer/clients';
import { ColourPicker, SettingsCard, SettingsRow, SettingsSelect, Toggle } from '@web/renderer/components';
import {
  FONT_SIZE_MAX,
  FONT_SIZE_MIN,
  clampFontSize,
  fontFamilyOf,
  shownFontSize,
  typedFontSize,
} from './setting-values';

interface FontRecord {
  family: string;
  fullName: string;
  postscriptName: string;
  style: string;
}

type LocalFontQuery = () => Promise<FontRecord[]>;

function useLocalFonts(): FontRecord[] {
  const [fonts, setFonts] = useState<FontRecord[]>([]);
  useEffect(() => {
    const query = (window as unknown as { queryLocalFonts?: LocalFontQuery }).queryLocalFonts;
    if (typeof query !== 'function') return;
    let live = true;
    query
      .call(window)
      .then((found) => {
        if (!live) return;
        const byFamily = new Map<string, FontRecord>();
        for (const { family, fullName, postscriptName, style } of found)
          if (!byFamily.has(family)) byFamily.set(family, { family, fullName, postscriptName, style });
        setFonts([...byFamily.values()]);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return fonts;
}

function FontSizeStepper() {
  const { t } = useTranslation();
  const [stored, store] = useAppConfig<unknown>('lyric.fontSize');
  const size = shownFontSize(stored);
  const [draft, setDraft] = useState<string | null>(null);
  const leave = () => {
    const typed = draft === null ? null : typedFontSize(draft);
    if (typed !== null && typed !== size) store(typed);
    setDraft(null);
  };
  return (
    <div className="p-setting__font-size-stepper">
      <button
        type="button"
        className="p-setting__font-size-step-btn"
        aria-label="−"
        disabled={size <= FONT_SIZE_MIN}
        onClick={() => store(clampFontSize(size - 1))}
      >
        −
      </button>
      <input
        className="p-setting__font-size-input"
        inputMode="decimal"
        aria-label={t('settings.lyric.font_size')}
        value={draft ?? String(size)}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={leave}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
      />
      <button
        type="button"
        className="p-setting__font-size-step-btn"
        aria-label="+"
        disabled={size >= FONT_SIZE_MAX}
        onClick={() => store(clampFontSize(size + 1))}
      >
        +
      </button>
    </div>
  );
}

export function LyricSettingsSection() {
  const { t } = useTranslation();
  const wayland = globalContext.wayland === true;
  const [enabled, setEnabled] = useAppConfig<unknown>('lyric.enableDesktopLyric');
  const [autoMatch, setAutoMatch] = useAppConfig<unknown>('lyric.autoMatch');
  const [onTop, setOnTop] = useAppConfig<unknown>('lyric.alwaysOnTop');
  const [locked, setLocked] = useAppConfig<unknown>('lyric.lockLyric');
  const [fontData, setFontData] = useAppConfig<unknown>('lyric.fontData');
  const [fontColor, setFontColor] = useAppConfig<unknown>('lyric.fontColor');
  const [strokeColor, setStrokeColor] = useAppConfig<unknown>('lyric.strokeColor');
  const fonts = useLocalFonts();
  const row = (key: string) => ({
    label: t(`settings.lyric.${key}`),
    description: t(`settings.lyric.${key}_desc`),
  });

  return (
    <SettingsCard title={t('settings.lyric.title')} subtitle={t('settings.lyric.subtitle')} section="lyrics">
      <SettingsRow
        name="lyric.enableDesktopLyric"
        label={t('settings.lyric.enable_desktop')}
        description={t(
          wayland ? 'settings.lyric.enable_desktop_wayland' : 'settings.lyric.enable_desktop_desc',
        )}
      >
        <Toggle label={t('settings.lyric.enable_desktop')} on={enabled === true} onChange={setEnabled} />
      </SettingsRow>
      <SettingsRow name="lyric.autoMatch" {...row('auto_match')}>
        <Toggle label={t('settings.lyric.auto_match')} on={autoMatch !== false} onChange={setAutoMatch} />
      </SettingsRow>
      <SettingsRow name="lyric.alwaysOnTop" {...row('always_on_top')}>
        <Toggle
          label={t('settings.lyric.always_on_top')}
          on={!wayland && onTop !== false}
          disabled={wayland}
          onChange={setOnTop}
        />
      </SettingsRow>
      <SettingsRow name="lyric.lockLyric" {...row('lock')}>
        <Toggle
          label={t('settings.lyric.lock')}
          on={!wayland && locked === true}
          disabled={wayland}
          onChange={setLocked}
        />
      </SettingsRow>
      <SettingsRow name="lyric.fontData" {...row('font')}>
        <SettingsSelect
          label={t('settings.lyric.font')}
          value={fontFamilyOf(fontData)}
          options={[
            { value: '', label: t('settings.lyric.font_default') },
            ...fonts.map((font) => ({ value: font.family, label: font.family })),
          ]}
          onChange={(family) => setFontData(fonts.find((font) => font.family === family) ?? null)}
        />
      </SettingsRow>
      <SettingsRow name="lyric.fontSize" {...row('font_size')}>
        <FontSizeStepper />
      </SettingsRow>
      <SettingsRow name="lyric.fontColor" {...row('font_color')}>
        <ColourPicker
          label={t('settings.lyric.font_color')}
          value={typeof fontColor === 'string' ? fontColor : '#ffffff'}
          onChange={setFontColor}
        />
      </SettingsRow>
      <SettingsRow name="lyric.strokeColor" {...row('stroke_color')}>
        <ColourPicker
          label={t('settings.lyric.stroke_color')}
          value={typeof strokeColor === 'string' ? strokeColor : '#f5c542'}
          onChange={setStrokeColor}
        />
      </SettingsRow>
    </SettingsCard>
  );
}

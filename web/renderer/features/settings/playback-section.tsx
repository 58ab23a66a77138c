import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppConfig } from '@web/renderer/clients';
import { SettingsCard, SettingsRow, SettingsSelect, Toggle } from '@web/renderer/components';
import { deviceIdOf } from './setting-values';

export interface OutputDevice {
  deviceId: string;
  label: string;
  groupId: string;
}

const QUALITIES = ['low', 'standard', 'high', 'super'] as const;

function canChooseOutput(): boolean {
  return (
    typeof HTMLMediaElement !== 'undefined' &&
    'setSinkId' in HTMLMediaElement.prototype &&
    typeof navigator.mediaDevices?.enumerateDevices === 'function'
  );
}

function useOutputDevices(supported: boolean): OutputDevice[] {
  const [devices, setDevices] = useState<OutputDevice[]>([]);
  useEffect(() => {
    if (!supported) return;
    let live = true;
    navigator.mediaDevices
      .enumerateDevices()
      .then((found) => {
        if (!live) return;
        setDevices(
          found
            .filter((device) => device.kind === 'audiooutput')
            .map(({ deviceId, label, groupId }) => ({ deviceId, label, groupId })),
        );
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [supported]);
  return devices;
}

function OutputDeviceRow() {
  const { t } = useTranslation();
  const [stored, store] = useAppConfig<unknown>('playMusic.audioOutputDevice');
  const [whenRemoved, setWhenRemoved] = useAppConfig<string>('playMusic.whenDeviceRemoved');
  const supported = canChooseOutput();
  const devices = useOutputDevices(supported);
  const [picked, setPicked] = useState<string | null>(null);
  const shown = supported ? (picked ?? deviceIdOf(stored)) : 'default';
  const options = [
    { value: 'default', label: t('settings.playback.output_device_default') },
    ...devices
      .filter((device) => device.deviceId !== 'default')
      .map((device) => ({ value: device.deviceId, label: device.label || device.deviceId })),
  ];
  const choose = (id: string) => {
    setPicked(id);
    store(devices.find((device) => device.deviceId === id) ?? null);
  };
  return (
    <>
      <SettingsRow
        name="playMusic.audioOutputDevice"
        label={t('settings.playback.output_device')}
        description={
          supported
            ? t('settings.playback.output_device_desc')
            : t('settings.playback.output_device_unsupported')
        }
      >
        <SettingsSelect
          label={t('settings.playback.output_device')}
          value={shown}
          options={options}
          disabled={!supported}
          onChange={choose}
        />
      </SettingsRow>
      <SettingsRow
        name="playMusic.whenDeviceRemoved"
        label={t('settings.playback.device_removed')}
        description={t('settings.playback.device_removed_desc')}
      >
        <SettingsSelect
          label={t('settings.playback.device_removed')}
          value={whenRemoved ?? 'play'}
          disabled={!supported}
          options={[
            { value: 'play', label: t('settings.playback.device_removed_play') },
            { value: 'pause', label: t('settings.playback.device_removed_pause') },
          ]}
          onChange={setWhenRemoved}
        />
      </SettingsRow>
    </>
  );
}

export function PlaybackSettingsSection() {
  const { t } = useTranslation();
  const [quality, setQuality] = useAppConfig<string>('playMusic.defaultQuality');
  const [whenMissing, setWhenMissing] = useAppConfig<string>('playMusic.whenQualityMissing');
  const [clickList, setClickList] = useAppConfig<string>('playMusic.clickMusicList');
  const [playError, setPlayError] = useAppConfig<string>('playMusic.playError');
  const [caseSensitive, setCaseSensitive] = useAppConfig<unknown>('playMusic.caseSensitiveInSearch');
  const [autoCover, setAutoCover] = useAppConfig<unknown>('playMusic.autoMatchCover');
  const row = (key: string) => ({
    label: t(`settings.playback.${key}`),
    description: t(`settings.playback.${key}_desc`),
  });

  return (
    <SettingsCard
      title={t('settings.playback.title')}
      subtitle={t('settings.playback.subtitle')}
      section="playback"
    >
      <SettingsRow name="playMusic.defaultQuality" {...row('default_quality')}>
        <SettingsSelect
          label={t('settings.playback.default_quality')}
          value={quality ?? 'standard'}
          options={QUALITIES.map((value) => ({ value, label: t(`settings.playback.quality_${value}`) }))}
          onChange={setQuality}
        />
      </SettingsRow>
      <SettingsRow name="playMusic.whenQualityMissing" {...row('when_quality_missing')}>
        <SettingsSelect
          label={t('settings.playback.when_quality_missing')}
          value={whenMissing ?? 'lower'}
          options={['lower', 'higher', 'skip'].map((value) => ({
            value,
            label: t(`settings.playback.quality_${value}`),
          }))}
          onChange={setWhenMissing}
        />
      </SettingsRow>
      <SettingsRow name="playMusic.clickMusicList" {...row('click_music_list')}>
        <SettingsSelect
          label={t('settings.playback.click_music_list')}
          value={clickList ?? 'replace'}
          options={[
            { value: 'normal', label: t('settings.playback.click_normal') },
            { value: 'replace', label: t('settings.playback.click_replace') },
          ]}
          onChange={setClickList}
        />
      </SettingsRow>
      <SettingsRow name="playMusic.playError" {...row('play_error')}>
        <SettingsSelect
          label={t('settings.playback.play_error')}
          value={playError ?? 'retry_with_source'}
          options={[
            { value: 'retry_with_source', label: t('settings.playback.play_error_retry') },
            { value: 'skip', label: t('settings.playback.play_error_skip') },
            { value: 'pause', label: t('settings.playback.play_error_pause') },
          ]}
          onChange={setPlayError}
        />
      </SettingsRow>
      <OutputDeviceRow />
      <SettingsRow name="playMusic.caseSensitiveInSearch" {...row('case_sensitive')}>
        <SettingsSelect
          label={t('settings.playback.case_sensitive')}
          value={caseSensitive === true ? 'true' : 'false'}
          options={[
            { value: 'false', label: t('settings.playback.case_insensitive_option') },
            { value: 'true', label: t('settings.playback.case_sensitive_option') },
          ]}
          onChange={(value) => setCaseSensitive(value === 'true')}
        />
      </SettingsRow>
      <SettingsRow name="playMusic.autoMatchCover" {...row('auto_match_cover')}>
        <Toggle
          label={t('settings.playback.auto_match_cover')}
          on={autoCover !== false}
          onChange={setAutoCover}
        />
      </SettingsRow>
    </SettingsCard>
  );
}

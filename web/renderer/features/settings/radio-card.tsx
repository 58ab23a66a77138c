import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  DOMESTIC_REGIONS,
  RADIO_BITRATE_FILTERS,
  countryDisplayName,
  languageDisplayName,
  loadInternationalDirectory,
  normalizeCountryCode,
  normalizeDomesticRegion,
  normalizeRadioMode,
} from '@web/radio';
import { useAppConfig } from '@web/renderer/clients';
import { SettingsCard, SettingsRow, SettingsSelect } from '@web/renderer/components';

interface Facet {
  value: string;
  label: string;
  count: number;
}

const countryName = (facet: Facet) => countryDisplayName(facet.value, facet.label);
const languageName = (facet: Facet) => languageDisplayName(facet.value) || facet.label;

function useFacets(enabled: boolean): { countries: Facet[]; languages: Facet[] } {
  const [facets, setFacets] = useState<{ countries: Facet[]; languages: Facet[] }>({
    countries: [],
    languages: [],
  });
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    loadInternationalDirectory()
      .then((directory) => directory.getFacets())
      .then(
        (found) => live && setFacets(found),
        (error: unknown) => console.warn('[radio] facets failed:', error),
      );
    return () => {
      live = false;
    };
  }, [enabled]);
  return facets;
}

function withStored(options: Array<{ value: string; label: string }>, stored: string, label: string) {
  return stored && !options.some((option) => option.value === stored)
    ? [...options, { value: stored, label }]
    : options;
}

/** The playback tab's radio preferences: which directory, and how wide to browse it. */
export function RadioSettingsCard() {
  const { t } = useTranslation();
  const [mode, setMode] = useAppConfig<string>('radio.mode');
  const [region, setRegion] = useAppConfig<string>('radio.domesticRegion');
  const [bitrate, setBitrate] = useAppConfig<string>('radio.bitrate');
  const [country, setCountry] = useAppConfig<string>('radio.internationalCountryCode');
  const [language, setLanguage] = useAppConfig<string>('radio.internationalLanguage');
  const shownMode = normalizeRadioMode(mode);
  const international = shownMode === 'international';
  const facets = useFacets(international);
  const storedCountry = normalizeCountryCode(country);
  const storedLanguage = typeof language === 'string' ? language : '';

  const countryOptions = withStored(
    [
      { value: '', label: t('radio.settings_country_all') },
      ...facets.countries.map((f) => ({ value: f.value, label: `${countryName(f)} (${f.count})` })),
    ],
    storedCountry,
    countryDisplayName(storedCountry),
  );
  const languageOptions = withStored(
    [
      { value: '', label: t('radio.settings_language_all') },
      ...facets.languages.map((f) => ({ value: f.value, label: `${languageName(f)} (${f.count})` })),
    ],
    storedLanguage,
    languageDisplayName(storedLanguage),
  );

  return (
    <SettingsCard title={t('radio.settings_title')} subtitle={t('radio.settings_subtitle')} section="radio">
      <SettingsRow name="radio.mode" label={t('radio.settings_directory')}>
        <SettingsSelect
          label={t('radio.settings_directory')}
          value={shownMode}
          options={[
            { value: 'domestic', label: t('radio.domestic_curated') },
            { value: 'international', label: t('radio.global_directory') },
          ]}
          onChange={(value) => setMode(normalizeRadioMode(value))}
        />
      </SettingsRow>
      {international ? (
        <>
          <SettingsRow name="radio.bitrate" label={t('radio.settings_bitrate')}>
            <SettingsSelect
              label={t('radio.settings_bitrate')}
              value={bitrate ?? 'all'}
              options={RADIO_BITRATE_FILTERS.map((f) => ({
                value: f.key,
                label: f.key === 'all' ? t('radio.settings_bitrate_all') : f.label,
              }))}
              onChange={setBitrate}
            />
          </SettingsRow>
          <SettingsRow name="radio.internationalCountryCode" label={t('radio.settings_country')}>
            <SettingsSelect
              label={t('radio.settings_country')}
              value={storedCountry}
              options={countryOptions}
              onChange={(value) => setCountry(normalizeCountryCode(value))}
            />
          </SettingsRow>
          <SettingsRow name="radio.internationalLanguage" label={t('radio.settings_language')}>
            <SettingsSelect
              label={t('radio.settings_language')}
              value={storedLanguage}
              options={languageOptions}
              onChange={setLanguage}
            />
          </SettingsRow>
        </>
      ) : (
        <SettingsRow name="radio.domesticRegion" label={t('radio.settings_region')}>
          <SettingsSelect
            label={t('radio.settings_region')}
            value={normalizeDomesticRegion(region)}
            options={[
              { value: '', label: t('radio.settings_region_all') },
              ...DOMESTIC_REGIONS.map((name) => ({ value: name, label: name })),
            ]}
            onChange={(value) => setRegion(normalizeDomesticRegion(value))}
          />
        </SettingsRow>
      )}
    </SettingsCard>
  );
}

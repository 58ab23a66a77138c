import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfigClient } from '@web/renderer/clients';
import { appTestI18n } from '@web/renderer/test-i18n';
import { RadioSettingsCard } from './radio-card';

vi.mock('@web/radio', async (original) => ({
  ...(await original<typeof import('@web/radio')>()),
  loadInternationalDirectory: async () => ({
    getFacets: async () => ({
      countries: [{ value: 'DE', label: 'Germany', count: 12 }],
      languages: [{ value: 'german', label: 'german', count: 9 }],
      partial: false,
    }),
  }),
}));

const i18n = appTestI18n;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the radio settings card', () => {
  it('names facets and stored values in Chinese, a stored value outside the facets included', async () => {
    const config: Record<string, unknown> = {
      'radio.mode': 'international',
      'radio.internationalCountryCode': 'HK',
      'radio.internationalLanguage': 'english, spanish',
    };
    vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
    render(
      <I18nextProvider i18n={i18n}>
        <RadioSettingsCard />
      </I18nextProvider>,
    );
    expect(screen.getByText('中国香港')).toBeTruthy();
    expect(screen.getByText('英语 / 西班牙语')).toBeTruthy();
    fireEvent.click(screen.getByText('中国香港'));
    expect(await screen.findByText('德国 (12)')).toBeTruthy();
    fireEvent.click(screen.getByText('英语 / 西班牙语'));
    expect(await screen.findByText('德语 (9)')).toBeTruthy();
  });
});

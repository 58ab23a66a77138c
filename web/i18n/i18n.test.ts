import i18next from 'i18next';
import { describe, expect, it } from 'vitest';
import { I18nClient } from '@web/renderer/clients/i18n-client';
import { createI18nService } from '@infra/i18n';
import { mergeResources, zhCNResource } from './index';

async function setUpClient() {
  const client = new I18nClient(i18next.createInstance(), () => createI18nService());
  await client.setup();
  return client;
}

describe('zh-CN resource', () => {
  it('merges every area file into one namespace tree', () => {
    expect(zhCNResource.common).toMatchObject({ cancel: '取消', confirm: '确认' });
    expect((zhCNResource.settings as Record<string, unknown>).section_name).toBeDefined();
    expect(Object.keys(zhCNResource)[0]).toBe('diagnostics');
  });

  it('lets two files add keys to the same namespace', () => {
    const merged = mergeResources({}, { common: { cancel: '取消' } });
    mergeResources(merged, { common: { ok: '好' }, theme: { title: '主题' } });
    expect(merged).toEqual({ common: { cancel: '取消', ok: '好' }, theme: { title: '主题' } });
  });
});

describe('I18nClient', () => {
  it('translates, shows unknown keys as themselves and honours default texts', async () => {
    const client = await setUpClient();
    expect(client.t('common.cancel')).toBe('取消');
    expect(client.t('settings.language_name.zh-TW')).toBe('繁体中文');
    expect(client.t('nothing.here')).toBe('nothing.here');
    expect(client.t('nothing.here', { defaultValue: '默认' })).toBe('默认');
    expect(client.getLangNames()).toEqual(['zh-CN']);
    expect(client.isCN()).toBe(true);
  });

  it('inserts values as plain text for React to escape', async () => {
    const client = await setUpClient();
    expect(client.t('plugin.supports_features', { features: '<b>搜索</b>' })).toContain('<b>搜索</b>');
  });

  it('switches to any code and keeps the Chinese texts', async () => {
    const client = await setUpClient();
    await expect(client.changeLanguage('en-US')).resolves.toBe(true);
    expect(client.t('common.cancel')).toBe('取消');
    expect(client.isCN()).toBe(false);
  });

  it('stays uninitialised when the service answers nothing', async () => {
    const library = i18next.createInstance();
    const client = new I18nClient(library, () => undefined);
    await client.setup();
    expect(library.isInitialized).toBeFalsy();
    await expect(client.changeLanguage('zh-CN')).resolves.toBe(false);
  });
});

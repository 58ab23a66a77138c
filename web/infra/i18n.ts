import { LANGUAGES, zhCNResource, type Resource } from '@web/i18n';

export interface LanguageAnswer {
  lang: string;
  content: Resource;
  allLangs?: string[];
}

// One language is offered; any requested code gets the same Chinese texts.
export function createI18nService() {
  return {
    setupLanguage: async (): Promise<LanguageAnswer> => ({
      lang: 'zh-CN',
      content: zhCNResource,
      allLangs: [...LANGUAGES],
    }),
    changeLanguage: async (lang: string): Promise<LanguageAnswer> => ({ lang, content: zhCNResource }),
  };
}

export type I18nService = ReturnType<typeof createI18nService>;
export const I18N_KEY = '@infra/i18n' as const;

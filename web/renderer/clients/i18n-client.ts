import i18next, { type i18n as I18nInstance, type TOptions } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { useSyncExternalStore } from 'react';
import { I18N_KEY, getService, type I18nService } from '@infra/index';

const NAMESPACE = 'translation';

export class I18nClient {
  private langNames: string[] = [];
  private readonly watchers = new Set<() => void>();

  constructor(
    private readonly library: I18nInstance = i18next,
    private readonly service: () => I18nService | undefined = () => getService<I18nService>(I18N_KEY),
  ) {}

  async setup(): Promise<void> {
    const answer = await this.service()?.setupLanguage();
    this.langNames = answer?.allLangs ?? [];
    this.watchers.forEach((watcher) => watcher());
    if (!answer?.lang || !answer.content) return;
    await this.library.use(initReactI18next).init({
      resources: { [answer.lang]: { [NAMESPACE]: answer.content } },
      lng: answer.lang,
      ns: [NAMESPACE],
      defaultNS: NAMESPACE,
      fallbackLng: false,
      // React escapes every text it renders, and no text is ever set as HTML.
      interpolation: { escapeValue: false },
    });
  }

  async changeLanguage(lang: string): Promise<boolean> {
    const answer = await this.service()?.changeLanguage(lang);
    if (!answer) return false;
    if (!this.library.hasResourceBundle(lang, NAMESPACE)) {
      this.library.addResourceBundle(lang, NAMESPACE, answer.content);
    }
    await this.library.changeLanguage(lang);
    return true;
  }

  getLangNames(): string[] {
    return this.langNames;
  }

  isCN(): boolean {
    return (this.library.language ?? '').includes('zh-CN');
  }

  t(key: string, options?: TOptions): string {
    return this.library.t(key, options as TOptions) as string;
  }

  subscribeLangNames(watcher: () => void): () => void {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  }
}

export const i18nClient = new I18nClient();

export function useLangNames(client: I18nClient = i18nClient): string[] {
  return useSyncExternalStore(
    (watcher) => client.subscribeLangNames(watcher),
    () => client.getLangNames(),
  );
}

import i18next, { type i18n as I18nInstance, type TOptions } from 'i18next';
import { I18nContext, getI18n, initReactI18next } from 'react-i18next';
import { useContext, useSyncExternalStore } from 'react';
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

// One library instance's plain texts in its current language. A list row's buttons each need a
// label, and `useTranslation` with `t` costs tens of microseconds per call: rows coming into view
// while scrolling read their labels from here instead, and the texts are looked up again only once
// the language or the texts change.
class LabelCache {
  private labels = new Map<string, string>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly library: I18nInstance) {
    const changed = () => {
      this.labels = new Map();
      this.listeners.forEach((listener) => listener());
    };
    for (const event of ['initialized', 'languageChanged', 'loaded'] as const) library.on(event, changed);
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  label(key: string): string {
    let text = this.labels.get(key);
    if (text === undefined) {
      text = this.library.t(key) as string;
      this.labels.set(key, text);
    }
    return text;
  }
}

const labelCaches = new WeakMap<I18nInstance, LabelCache>();

function labelCacheOf(library: I18nInstance): LabelCache {
  let cache = labelCaches.get(library);
  if (!cache) {
    cache = new LabelCache(library);
    labelCaches.set(library, cache);
  }
  return cache;
}

/** The text of `key` (no options) in the current language, for components that many rows render. */
export function useLabel(key: string): string {
  const library = useContext(I18nContext)?.i18n ?? getI18n() ?? i18next;
  const cache = labelCacheOf(library);
  return useSyncExternalStore(cache.subscribe, () => cache.label(key));
}

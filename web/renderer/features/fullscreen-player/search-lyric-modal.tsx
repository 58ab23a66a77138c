import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { pictureAddress } from '@infra/index';
import { defaultAlbumCover } from '@web/assets';
import { mediaMetaClient, pluginClient, useCurrentMusic } from '../../clients';
import { Modal, showToast, type ModalViewProps } from '../../overlays';
import { mainPlayer } from '../../playback-engine';
import { associatedLyricOf, type LyricAnswer } from './lyric-link';
import { platformDisplayName } from '@web/sources/plugin-manager';

interface Result {
  platform: string;
  id: string | number;
  title?: string;
  artist?: string;
  artwork?: string;
  [field: string]: unknown;
}

type TabState = { status: 'loading' } | { status: 'done'; results: Result[] } | { status: 'failed' };

export function SearchLyricModal({ close }: ModalViewProps) {
  const { t } = useTranslation();
  const track = useCurrentMusic();
  const [query, setQuery] = useState(() => [track?.title, track?.artist].filter(Boolean).join(' '));
  const sources = pluginClient.getSearchablePlugins('lyric');
  const [active, setActive] = useState(sources[0]?.hash ?? '');
  const [tabs, setTabs] = useState<Record<string, TabState>>({});
  const generation = useRef(0);
  const busy = useRef(false);

  const searchOne = (hash: string, platform: string, text: string, run: number) => {
    setTabs((old) => ({ ...old, [hash]: { status: 'loading' } }));
    pluginClient
      .callPluginMethod({ hash, platform, method: 'search', args: [text, 1, 'lyric'] })
      .then((answer) => {
        if (run !== generation.current) return;
        const data = (answer as { data?: Result[] } | null)?.data;
        setTabs((old) => ({ ...old, [hash]: { status: 'done', results: Array.isArray(data) ? data : [] } }));
      })
      .catch(() => {
        if (run === generation.current) setTabs((old) => ({ ...old, [hash]: { status: 'failed' } }));
      });
  };
  const search = () => {
    const text = query.trim();
    if (!text) return;
    const run = ++generation.current;
    for (const source of sources) searchOne(source.hash, source.platform, text, run);
  };
  // One search at opening, with the track's own title and artist.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(search, []);

  const choose = async (result: Result) => {
    if (busy.current || !track) return;
    busy.current = true;
    try {
      const answer = (await pluginClient.callPluginMethod({
        platform: result.platform,
        method: 'getLyric',
        args: [result],
      })) as LyricAnswer | null;
      const linked = associatedLyricOf(result, answer);
      if (!linked) {
        showToast(t('lyric.no_content'), { type: 'warn' });
        return;
      }
      await mediaMetaClient.setMeta(track.platform, track.id, { associatedLyric: linked });
      mainPlayer().refreshLyric();
      showToast(t('lyric.link_success'));
      close();
    } catch {
      showToast(t('lyric.link_failed'), { type: 'warn' });
    } finally {
      busy.current = false;
    }
  };

  const tab = tabs[active];
  const source = sources.find((entry) => entry.hash === active);
  return (
    <Modal open size="lg" title={t('lyric.search')} onClose={close} className="search-lyric">
      <input
        className="search-lyric__input"
        value={query}
        placeholder={t('lyric.search_placeholder')}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') search();
        }}
      />
      {sources.length === 0 ? (
        <p className="search-lyric__note">{t('lyric.no_lyric_plugin')}</p>
      ) : (
        <>
          <div className="search-lyric__tabs" role="tablist">
            {sources.map((entry) => (
              <button
                key={entry.hash}
                type="button"
                role="tab"
                aria-selected={entry.hash === active}
                onClick={() => setActive(entry.hash)}
              >
                {platformDisplayName(entry.platform, entry.lxSourceKey)}
              </button>
            ))}
          </div>
          {tab?.status === 'loading' && <p className="search-lyric__note">{t('common.loading')}</p>}
          {tab?.status === 'failed' && (
            <p className="search-lyric__note">
              {t('lyric.search_failed')}
              <button
                type="button"
                onClick={() =>
                  source && searchOne(source.hash, source.platform, query.trim(), generation.current)
                }
              >
                {t('common.retry')}
              </button>
            </p>
          )}
          {tab?.status === 'done' && tab.results.length === 0 && (
            <p className="search-lyric__note">{t('lyric.no_result')}</p>
          )}
          {tab?.status === 'done' && (
            <ul className="search-lyric__results">
              {tab.results.map((result) => (
                <li key={`${result.platform}:${String(result.id)}`}>
                  <button type="button" className="search-lyric__result" onClick={() => void choose(result)}>
                    <img src={pictureAddress(result.artwork) ?? defaultAlbumCover} alt="" />
                    <span>{result.title}</span>
                    <span className="search-lyric__artist">{result.artist}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </Modal>
  );
}

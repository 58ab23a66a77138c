import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { Chip, FeaturePlaceholder, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { MediaGrid, type MediaGridItem } from '@web/renderer/components/lists';
import { SourceTabs, pickDelegate } from '../components';
import { usePagedLoader, type PagedAnswer } from '../hooks';
import { browsePaths } from '../navigation';
import { onePerCatalogue } from '../plugin-lists';
import { useBrowseSources, type BrowseDelegate } from '../sources';

interface SheetTag {
  id: string;
  title: string;
  [field: string]: unknown;
}

interface TagAnswer {
  pinned: SheetTag[];
  data: { title?: string; data: SheetTag[] }[];
}

const DEFAULT_TAG: SheetTag = { id: '', title: '' };
const NO_TAGS: TagAnswer = { pinned: [], data: [] };

function tagsOf(answer: unknown): TagAnswer {
  if (!answer || typeof answer !== 'object') return NO_TAGS;
  const { pinned, data } = answer as Partial<TagAnswer>;
  return {
    pinned: Array.isArray(pinned) ? pinned : [],
    data: Array.isArray(data) ? data.filter((group) => Array.isArray(group?.data)) : [],
  };
}

function useTags(delegate: BrowseDelegate | undefined) {
  const sources = useBrowseSources();
  const [tags, setTags] = useState<Record<string, TagAnswer | undefined>>({});
  const asked = useRef(new Set<string>());
  useEffect(() => {
    if (!delegate || asked.current.has(delegate.hash)) return;
    asked.current.add(delegate.hash);
    const hash = delegate.hash;
    sources
      .callPluginMethod<unknown>({ hash, method: 'getRecommendSheetTags', args: [] })
      .then(tagsOf, () => NO_TAGS)
      .then((answer) => setTags((all) => ({ ...all, [hash]: answer })));
  }, [delegate, sources]);
  return delegate ? tags[delegate.hash] : undefined;
}

export function RecommendSheetsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const sources = useBrowseSources();
  const delegates = useMemo(
    () => onePerCatalogue(sources.plugins, sources.meta, 'getRecommendSheetsByTag', sources.activeSourceHash),
    [sources.plugins, sources.meta, sources.activeSourceHash],
  );
  const [wanted, setWanted] = useState<string>();
  const chosen = pickDelegate(delegates, wanted);
  const tags = useTags(chosen);
  const [selection, setSelection] = useState<{ hash?: string; tag: SheetTag }>({ tag: DEFAULT_TAG });
  // A new source starts again from its default tag.
  const tag = selection.hash === chosen?.hash ? selection.tag : DEFAULT_TAG;
  const [panelOpen, setPanelOpen] = useState(false);
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!panelOpen) return;
    const close = (event: MouseEvent) => {
      if (!panelRef.current?.contains(event.target as Node)) setPanelOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [panelOpen]);

  const identity = chosen ? `${chosen.hash}\u0000${tag.id}` : null;
  const load = useCallback(
    async (page: number): Promise<PagedAnswer<never, MediaGridItem>> => {
      const answer = await sources.callPluginMethod<{ isEnd?: boolean; data?: MediaGridItem[] } | null>({
        hash: chosen!.hash,
        method: 'getRecommendSheetsByTag',
        args: [tag, page],
      });
      return { items: answer?.data ?? [], isEnd: answer?.isEnd !== false };
    },
    [sources, chosen, tag],
  );
  const sheets = usePagedLoader<never, MediaGridItem>(identity, chosen ? load : null);

  const title = <h1 className="p-browse__title">{t('playlist.recommend_title')}</h1>;
  if (!chosen) {
    return (
      <div className="p-browse p-recommend">
        {title}
        <FeaturePlaceholder feature={t('playlist.recommend_title')} />
      </div>
    );
  }

  const select = (next: SheetTag) => setSelection({ hash: chosen.hash, tag: next });
  const groups = tags?.data ?? [];
  const isDefault = tag.id === DEFAULT_TAG.id;

  return (
    <div className="p-browse p-recommend">
      {title}
      <SourceTabs
        delegates={delegates}
        activeHash={chosen.hash}
        onChange={(hash) => {
          setWanted(hash);
          setPanelOpen(false);
        }}
      />
      {!tags ? (
        <StatusPlaceholder status={RequestStatus.Pending} />
      ) : (
        <div className="p-recommend__tags" ref={panelRef}>
          <div className="p-browse__chips">
            <Chip
              label={isDefault ? t('playlist.default_tag') : tag.title}
              active={isDefault || panelOpen}
              onClick={() => {
                if (groups.length > 0) setPanelOpen(!panelOpen);
              }}
            />
            {tags.pinned.map((pinned) => (
              <Chip
                key={pinned.id}
                label={pinned.title}
                active={pinned.id === tag.id}
                onClick={() => select(pinned)}
              />
            ))}
          </div>
          {panelOpen && (
            <div className="p-recommend__panel">
              {groups.map((group, index) => (
                <section key={`${group.title ?? ''}-${index}`} className="p-recommend__group">
                  {group.title && <h3 className="p-recommend__group-title">{group.title}</h3>}
                  <div className="p-browse__chips">
                    {group.data.map((item) => (
                      <Chip
                        key={item.id}
                        label={item.title}
                        active={item.id === tag.id}
                        onClick={() => {
                          select(item);
                          setPanelOpen(false);
                        }}
                      />
                    ))}
                  </div>
                </section>
              ))}
            </div>
          )}
        </div>
      )}
      <MediaGrid
        data={sheets.items}
        requestStatus={sheets.status === RequestStatus.Idle ? RequestStatus.Pending : sheets.status}
        onRetry={sheets.retry}
        emptyTitle={t('playlist.empty_recommend')}
        onItemClick={(sheet) =>
          navigate(browsePaths.musicSheet(sheet.platform, sheet.id), { state: { sheetItem: sheet } })
        }
        enableLoadMore={!sheets.isEnd && sheets.items.length > 0}
        loadMoreStatus={sheets.status === RequestStatus.Done ? RequestStatus.Idle : sheets.status}
        onLoadMore={sheets.loadMore}
        onLoadMoreRetry={sheets.retry}
      />
    </div>
  );
}

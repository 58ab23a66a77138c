import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { FeaturePlaceholder, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { MediaGrid, type MediaGridItem } from '@web/renderer/components/lists';
import { SourceTabs, pickDelegate } from '../components';
import { browsePaths } from '../navigation';
import { onePerCatalogue } from '../plugin-lists';
import { useBrowseSources, type BrowseDelegate } from '../sources';

export interface TopListGroup {
  title?: string;
  data: MediaGridItem[];
}

interface Kept {
  status: RequestStatus;
  groups: TopListGroup[];
}

function groupsOf(answer: unknown): TopListGroup[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((group): group is TopListGroup => !!group && typeof group === 'object')
    .map((group) => ({ title: group.title, data: Array.isArray(group.data) ? group.data : [] }));
}

export function TopListPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const sources = useBrowseSources();
  const delegates = useMemo(
    () => onePerCatalogue(sources.plugins, sources.meta, 'getTopLists', sources.activeSourceHash),
    [sources.plugins, sources.meta, sources.activeSourceHash],
  );
  const [wanted, setWanted] = useState<string>();
  const chosen = pickDelegate(delegates, wanted);
  // Each source's answer is kept while the page is shown.
  const [kept, setKept] = useState<Record<string, Kept | undefined>>({});

  const load = (delegate: BrowseDelegate) => {
    setKept((all) => ({ ...all, [delegate.hash]: { status: RequestStatus.Pending, groups: [] } }));
    sources
      .callPluginMethod<unknown>({ hash: delegate.hash, method: 'getTopLists', args: [] })
      .then(
        (answer) => ({ status: RequestStatus.Done, groups: groupsOf(answer) }),
        (error: unknown) => {
          console.error('[toplist] getTopLists failed:', error);
          return { status: RequestStatus.Error, groups: [] };
        },
      )
      .then((next) => setKept((all) => ({ ...all, [delegate.hash]: next })));
  };

  const current = chosen ? kept[chosen.hash] : undefined;
  useEffect(() => {
    // A kept answer (even a failed one) is reused; retry forgets it by loading again.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (chosen && !current) load(chosen);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen?.hash, current]);

  const title = <h1 className="p-browse__title">{t('toplist.title')}</h1>;
  if (!chosen) {
    return (
      <div className="p-browse p-toplist">
        {title}
        <FeaturePlaceholder feature={t('toplist.title')} />
      </div>
    );
  }

  const groups = current?.groups ?? [];
  const status = current?.status ?? RequestStatus.Idle;
  const body = () => {
    if (groups.length > 0) {
      return groups.map((group, index) => (
        <section key={`${group.title ?? ''}-${index}`} className="p-toplist__group">
          {group.title && <h2 className="p-browse__subtitle">{group.title}</h2>}
          <MediaGrid
            data={group.data}
            getSubtitle={() => t('toplist.card_hint')}
            onItemClick={(item) =>
              navigate(browsePaths.toplistDetail(chosen.platform), {
                state: { topListItem: { ...item, platform: chosen.platform } },
              })
            }
          />
        </section>
      ));
    }
    if (status === RequestStatus.Error) {
      return (
        <StatusPlaceholder
          status={RequestStatus.Error}
          errorTitle={t('toplist.load_error')}
          onRetry={() => load(chosen)}
        />
      );
    }
    if (status === RequestStatus.Done) {
      return <StatusPlaceholder status={RequestStatus.Done} isEmpty emptyTitle={t('toplist.empty')} />;
    }
    return <StatusPlaceholder status={RequestStatus.Pending} />;
  };

  return (
    <div className="p-browse p-toplist">
      {title}
      <SourceTabs delegates={delegates} activeHash={chosen.hash} onChange={setWanted} />
      <div className="p-browse__body">{body()}</div>
    </div>
  );
}

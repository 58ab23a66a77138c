import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CircleUserRound, ListPlus, LogIn, LogOut, Music, RotateCw } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import type { NeteaseProfile } from '@infra/netease-account';
import { neteaseAccount, useNeteaseStatus } from '@web/renderer/clients';
import { Button, RequestStatus, StatusPlaceholder, TabBar } from '@web/renderer/components';
import { SongTable, SongToolbar, useListPlayback } from '@web/renderer/components/lists';
import { showToast } from '@web/renderer/overlays';
import { favoriteStatusColumn, openAddToSheet, openMusicItemMenu, useFiltered } from '../browse';
import { useRecommendLists, type RadarMeta, type RecommendTab } from './use-recommend-lists';
import './netease.css';

const TABS: readonly RecommendTab[] = ['radar', 'daily', 'fm'];

function useLoginButton() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const login = () => {
    if (busy) return;
    setBusy(true);
    neteaseAccount
      .openLogin()
      .catch(() => showToast(t('netease.login_failed'), { type: 'warn' }))
      .finally(() => setBusy(false));
  };
  return { busy, login };
}

// A signature is the account's own text, of any length: the card shows its start, a few lines at
// most, and never lays out more than it could show.
const SIGNATURE_SHOWN_CHARS = 400;

function shownSignature(signature: string): string {
  if (signature.length <= SIGNATURE_SHOWN_CHARS) return signature;
  // Never half of a surrogate pair at the cut.
  const last = signature.charCodeAt(SIGNATURE_SHOWN_CHARS - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? SIGNATURE_SHOWN_CHARS - 1 : SIGNATURE_SHOWN_CHARS;
  return `${signature.slice(0, end)}…`;
}

function ProfileCard({ profile, onRetry }: { profile: NeteaseProfile; onRetry: () => void }) {
  const { t } = useTranslation();
  const logout = () => {
    neteaseAccount.logout().catch(() => showToast(t('netease.logout_failed'), { type: 'warn' }));
  };
  const avatar = pictureAddress(profile.avatarUrl);
  return (
    <div className="p-netease-recommend__account is-connected">
      {avatar ? (
        <img className="p-netease-recommend__avatar" src={avatar} alt="" />
      ) : (
        <CircleUserRound className="p-netease-recommend__avatar" />
      )}
      <div className="p-netease-recommend__who">
        <span className="p-netease-recommend__name">
          {profile.nickname || t('netease.default_nickname')}
          {profile.vipType > 0 && <span className="p-netease-recommend__vip">VIP</span>}
          <span className="p-netease-recommend__tag">{t('netease.connected_status')}</span>
        </span>
        <span className="p-netease-recommend__hint p-netease-recommend__signature">
          {profile.accountHint}
          {profile.signature && ` · ${shownSignature(profile.signature)}`}
        </span>
      </div>
      <Button variant="secondary" icon={<RotateCw />} onClick={onRetry}>
        {t('common.retry')}
      </Button>
      <Button variant="secondary" icon={<LogOut />} onClick={logout}>
        {t('netease.logout')}
      </Button>
    </div>
  );
}

function LoginCard({ busy, onLogin }: { busy: boolean; onLogin: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="p-netease-recommend__account">
      <Music className="p-netease-recommend__avatar" />
      <div className="p-netease-recommend__who">
        <span className="p-netease-recommend__name">{t('netease.login_tip_title')}</span>
        <span className="p-netease-recommend__hint">{t('netease.login_tip_desc')}</span>
      </div>
      <Button icon={<LogIn />} loading={busy} onClick={onLogin}>
        {t('netease.login')}
      </Button>
    </div>
  );
}

function bannerText(tab: RecommendTab, radar: RadarMeta, t: (key: string) => string) {
  if (tab === 'daily')
    return { title: t('netease.daily_recommend_title'), description: t('netease.daily_recommend_desc') };
  if (tab === 'fm') return { title: t('netease.fm_title'), description: t('netease.fm_desc') };
  if (radar.isFallback)
    return { title: t('netease.radar_fallback_title'), description: t('netease.radar_fallback_desc') };
  return {
    title: radar.title || t('netease.radar'),
    description: radar.description || t('netease.radar_desc'),
  };
}

interface RecommendationsProps extends ReturnType<typeof useRecommendLists> {
  tab: RecommendTab;
  onTab: (tab: RecommendTab) => void;
}

function Recommendations({ tab, onTab, songs, radar, status, reload }: RecommendationsProps) {
  const { t } = useTranslation();
  const playback = useListPlayback();
  const [filter, setFilter] = useState('');
  const { list } = useFiltered(songs, filter);
  const banner = bannerText(tab, radar, t);
  const empty = songs.length === 0;
  return (
    <>
      <TabBar
        className="p-netease-recommend__tabs"
        items={TABS.map((key) => ({ key, label: t(`netease.${key}`) }))}
        activeKey={tab}
        onChange={(key) => onTab(key as RecommendTab)}
      />
      <div className="p-netease-recommend__banner">
        <div className="p-netease-recommend__banner-title">{banner.title}</div>
        <div className="p-netease-recommend__hint">{banner.description}</div>
        <div className="p-netease-recommend__hint">{t('netease.total_count', { count: songs.length })}</div>
      </div>
      <SongToolbar
        searchPlaceholder={t('playlist.search_sheet_placeholder')}
        searchValue={filter}
        onSearchChange={setFilter}
        playAllDisabled={empty}
        onPlayAll={() => {
          if (list.length > 0) playback.playMusicList(list, list[0]);
        }}
      >
        <Button variant="secondary" icon={<ListPlus />} disabled={empty} onClick={() => openAddToSheet(list)}>
          {t('playlist.add_to_sheet_menu')}
        </Button>
        <Button variant="secondary" icon={<RotateCw />} onClick={reload}>
          {t('common.retry')}
        </Button>
      </SongToolbar>
      <SongTable
        data={list}
        requestStatus={empty ? status : RequestStatus.Done}
        onRetry={reload}
        enableSelection
        statusColumn={favoriteStatusColumn}
        onRowContextMenu={(info, event) => openMusicItemMenu(event, info.selectedItems)}
      />
    </>
  );
}

export function NeteaseRecommendPage() {
  const { t } = useTranslation();
  const { connected, profile } = useNeteaseStatus();
  const { busy, login } = useLoginButton();
  const [tab, setTab] = useState<RecommendTab>('radar');
  const lists = useRecommendLists(connected, tab);
  return (
    <div className="p-netease-recommend">
      {connected && profile ? (
        <ProfileCard profile={profile} onRetry={lists.reload} />
      ) : (
        <LoginCard busy={busy} onLogin={login} />
      )}
      {connected ? (
        <Recommendations tab={tab} onTab={setTab} {...lists} />
      ) : (
        <StatusPlaceholder
          status={RequestStatus.Done}
          isEmpty
          emptyIcon={<LogIn />}
          emptyTitle={t('netease.empty_guide')}
          emptyActionLabel={t('netease.login_btn')}
          onEmptyAction={login}
        />
      )}
    </div>
  );
}

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CircleUserRound, LogIn, LogOut, Music } from 'lucide-react';
import { Button, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { showToast } from '@web/renderer/overlays';
import { logoutNetease, openNeteaseLogin, useNeteaseStatus } from './netease-account';
import './netease.css';

function useLoginButton() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const login = () => {
    if (busy) return;
    setBusy(true);
    openNeteaseLogin()
      .catch(() => showToast(t('netease.login_failed'), { type: 'warn' }))
      .finally(() => setBusy(false));
  };
  return { busy, login };
}

function AccountHeader({
  connected,
  busy,
  onLogin,
}: {
  connected: boolean;
  busy: boolean;
  onLogin: () => void;
}) {
  const { t } = useTranslation();
  const logout = () => {
    logoutNetease().catch(() => showToast(t('netease.logout_failed'), { type: 'warn' }));
  };
  if (connected) {
    return (
      <div className="p-netease-recommend__account is-connected">
        <CircleUserRound className="p-netease-recommend__avatar" />
        <div className="p-netease-recommend__who">
          <span className="p-netease-recommend__name">{t('netease.default_nickname')}</span>
          <span className="p-netease-recommend__tag">{t('netease.connected_status')}</span>
        </div>
        <Button variant="secondary" icon={<LogOut />} onClick={logout}>
          {t('netease.logout')}
        </Button>
      </div>
    );
  }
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

export function NeteaseRecommendPage() {
  const { t } = useTranslation();
  const { connected } = useNeteaseStatus();
  const { busy, login } = useLoginButton();
  return (
    <div className="p-netease-recommend">
      <AccountHeader connected={connected} busy={busy} onLogin={login} />
      {connected ? (
        <StatusPlaceholder
          status={RequestStatus.Done}
          isEmpty
          emptyIcon={<Music />}
          emptyTitle={t('netease.nav_title')}
          emptyDescription={t('app.page_pending')}
        />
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

import { useAtomValue } from 'jotai';
import { useTranslation } from 'react-i18next';
import { Badge } from '@web/renderer/components';
import { openModal } from '@web/renderer/overlays';
import { UPDATE_MODAL, pendingUpdateAtom } from './pending-update';

/** The sidebar's "new version" button, shown while a release waits for the user. */
export function UpdateBadge() {
  const { t } = useTranslation();
  const pending = useAtomValue(pendingUpdateAtom);
  if (!pending) return null;
  const label = t('app.update.found_title', { version: pending.version });
  return (
    <button
      type="button"
      className="l-sidebar__update-trigger"
      title={label}
      aria-label={label}
      onClick={() => openModal(UPDATE_MODAL, { updateInfo: pending })}
    >
      <Badge variant="tint" colorScheme="warn">
        {t('app.update.badge')}
      </Badge>
    </button>
  );
}

import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { Puzzle } from 'lucide-react';
import { Button } from './button';
import './status-placeholder.css';

const PLUGIN_MANAGER_PATH = '/plugin-manager';

export interface FeaturePlaceholderProps {
  /** The feature's name as the user knows it, e.g. the name of a search kind. */
  feature: string;
}

// Shown by browse pages when no installed source offers the feature.
export function FeaturePlaceholder({ feature }: FeaturePlaceholderProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <div className="status-placeholder status-placeholder--feature">
      <span className="status-placeholder__icon">
        <Puzzle />
      </span>
      <p className="status-placeholder__title">
        {t('plugin.feature_missing_title', { name: feature, interpolation: { escapeValue: false } })}
      </p>
      <p className="status-placeholder__description">{t('plugin.feature_missing_description')}</p>
      <Button variant="primary" size="sm" onClick={() => navigate(PLUGIN_MANAGER_PATH)}>
        {t('plugin.go_to_plugin_management')}
      </Button>
    </div>
  );
}

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppConfig } from '@web/renderer/clients';
import { Button } from '../button';
import { Input } from '../input';

export interface SecretInputProps {
  /** The configuration key that holds the secret. */
  configKey: string;
  placeholder?: string;
  disabled?: boolean;
  label?: string;
}

/**
 * A password setting that never shows the stored secret back: the field holds only what the user
 * types now; a stored secret is announced, and can be replaced (type and leave) or cleared.
 */
export function SecretInput({ configKey, placeholder, disabled = false, label }: SecretInputProps) {
  const { t } = useTranslation();
  const [stored, store] = useAppConfig<unknown>(configKey);
  const [draft, setDraft] = useState('');
  const isStored = typeof stored === 'string' && stored !== '';
  return (
    <div className="secret-input">
      <Input
        type="password"
        autoComplete="new-password"
        aria-label={label}
        data-secret-state={isStored ? 'stored' : 'empty'}
        placeholder={isStored ? t('settings.secret.stored_placeholder') : placeholder}
        disabled={disabled}
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          if (draft !== '') store(draft);
          setDraft('');
        }}
      />
      {isStored && (
        <Button variant="ghost" size="sm" disabled={disabled} onClick={() => store('')}>
          {t('settings.secret.clear')}
        </Button>
      )}
    </div>
  );
}

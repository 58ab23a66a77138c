import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Play, Search } from 'lucide-react';
import { Button } from '../button';
import { Input } from '../input';
import './lists.css';

export interface SongToolbarProps {
  searchPlaceholder?: string;
  searchValue?: string;
  onSearchChange?: (value: string) => void;
  onPlayAll?: () => void;
  playAllLabel?: ReactNode;
  hidePlayAll?: boolean;
  disabled?: boolean;
  /** Nothing to play (an empty list): play all is disabled while the search stays usable. */
  playAllDisabled?: boolean;
  children?: ReactNode;
}

export function SongToolbar(props: SongToolbarProps) {
  const { t } = useTranslation();
  const { disabled = false } = props;
  return (
    <div className="song-toolbar">
      {!props.hidePlayAll && (
        <Button
          variant="primary"
          icon={<Play />}
          disabled={disabled || props.playAllDisabled === true}
          onClick={props.onPlayAll}
        >
          {props.playAllLabel ?? t('playback.play_all')}
        </Button>
      )}
      {props.children}
      {props.searchPlaceholder && (
        <Input
          className="song-toolbar__search"
          prefix={<Search />}
          placeholder={props.searchPlaceholder}
          value={props.searchValue ?? ''}
          disabled={disabled}
          allowClear
          onChange={(event) => props.onSearchChange?.(event.target.value)}
        />
      )}
    </div>
  );
}

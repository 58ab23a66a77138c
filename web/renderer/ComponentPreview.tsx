import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Bell, Heart, Search } from 'lucide-react';
import { defaultAlbumCover } from '@web/assets';
import {
  Badge,
  Button,
  CheckboxGroup,
  Chip,
  Input,
  RequestStatus,
  ScrollArea,
  StatusPlaceholder,
  TabBar,
} from './components';
import { openModal, showToast } from './overlays';
import './component-preview.css';

// Holds the main window's content until the frame with its routes and pages takes its place.
export function ComponentPreview() {
  const { t } = useTranslation();
  const [tab, setTab] = useState('local');
  const [parts, setParts] = useState(['lyrics']);

  return (
    <ScrollArea className="component-preview">
      <h1 className="component-preview__title">{t('app.preview_title')}</h1>
      <p className="component-preview__hint">{t('app.preview_hint')}</p>
      <TabBar
        items={[
          { key: 'local', label: t('app.nav_local') },
          { key: 'online', label: t('app.nav_online') },
        ]}
        activeKey={tab}
        onChange={setTab}
      />
      <div className="component-preview__row">
        <Button
          icon={<Bell />}
          onClick={() =>
            showToast(t('app.preview_toast_title'), { description: t('app.preview_toast_description') })
          }
          data-preview="toast"
        >
          {t('app.preview_show_toast')}
        </Button>
        <Button variant="secondary" onClick={() => openModal('ExampleModal')} data-preview="dialog">
          {t('app.preview_open_dialog')}
        </Button>
        <Button variant="ghost" icon={<Heart />}>
          {t('common.add_to_sheet')}
        </Button>
        <Button variant="secondary" danger>
          {t('common.delete')}
        </Button>
        <Button loading>{t('common.confirm')}</Button>
      </div>
      <div className="component-preview__row">
        <Badge>VIP</Badge>
        <Badge variant="filled">SQ</Badge>
        <Badge variant="tint">HQ</Badge>
        <Chip label={t('app.preview_lyrics')} active />
        <Chip label={t('app.preview_cover')} />
      </div>
      <Input
        className="component-preview__search"
        prefix={<Search />}
        placeholder={t('app.preview_search_placeholder')}
        allowClear
      />
      <CheckboxGroup
        value={parts}
        options={[
          { value: 'lyrics', label: t('app.preview_lyrics') },
          { value: 'cover', label: t('app.preview_cover') },
        ]}
        onChange={setParts}
      />
      <div className="component-preview__row">
        <img className="component-preview__cover" src={defaultAlbumCover} alt="" />
        <StatusPlaceholder status={RequestStatus.Done} isEmpty />
      </div>
    </ScrollArea>
  );
}

import { useState } from 'react';
import { Download, LoaderCircle, Palette } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import { Button, ExtLink } from '@web/renderer/components';
import { Modal, type ModalViewProps } from '@web/renderer/overlays';

export interface ThemeDetailModalProps {
  name: string;
  author?: string;
  authorUrl?: string;
  description?: string;
  version?: string;
  preview?: string;
  onInstall: () => Promise<unknown> | unknown;
  installLabel: string;
  needsDownload?: boolean;
  onDownloadOnly?: () => Promise<unknown> | unknown;
  downloadOnlyLabel?: string;
}

function DetailPreview({ preview }: { preview?: string }) {
  const [loaded, setLoaded] = useState(false);
  if (preview?.startsWith('#'))
    return <div className="theme-detail__preview" style={{ backgroundColor: preview }} />;
  const address = pictureAddress(preview);
  if (!address) return <div className="theme-detail__preview theme-detail__preview--fallback" />;
  return (
    <div className="theme-detail__preview">
      {!loaded && <LoaderCircle className="theme-detail__spinner" />}
      <img src={address} alt="" onLoad={() => setLoaded(true)} />
    </div>
  );
}

export function ThemeDetailModal({
  close,
  name,
  author,
  authorUrl,
  description,
  version,
  preview,
  onInstall,
  installLabel,
  needsDownload = false,
  onDownloadOnly,
  downloadOnlyLabel,
}: ThemeDetailModalProps & ModalViewProps) {
  const [running, setRunning] = useState<'install' | 'download' | null>(null);

  const run = async (which: 'install' | 'download', action: () => unknown) => {
    setRunning(which);
    try {
      await action();
      close();
    } catch {
      // the action showed its own toast; the dialog stays open
      setRunning(null);
    }
  };

  const subtitle = (
    <>
      {author &&
        (authorUrl ? (
          <ExtLink href={authorUrl}>{author}</ExtLink>
        ) : (
          <span className="theme-detail__author">{author}</span>
        ))}
      {author && version && ' · '}
      {version && `v${version}`}
    </>
  );

  return (
    <Modal
      open
      size="md"
      title={name}
      subtitle={author || version ? subtitle : undefined}
      onClose={() => running === null && close()}
      className="theme-detail"
      footer={
        <>
          {onDownloadOnly && downloadOnlyLabel && (
            <Button
              variant="secondary"
              loading={running === 'download'}
              disabled={running === 'install'}
              onClick={() => void run('download', onDownloadOnly)}
            >
              {downloadOnlyLabel}
            </Button>
          )}
          <Button
            icon={needsDownload ? <Download /> : <Palette />}
            loading={running === 'install'}
            disabled={running === 'download'}
            onClick={() => void run('install', onInstall)}
          >
            {installLabel}
          </Button>
        </>
      }
    >
      <DetailPreview preview={preview} />
      {description && <p className="theme-detail__description">{description}</p>}
    </Modal>
  );
}

import '@infra/index';
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { useAppConfig } from '@web/renderer/clients';
import { appStateClient, setupAuxiliaryWindow } from '../auxiliary';
import { markReady } from '../ready';

const LYRIC_KEYS = ['musicItem', 'playerState', 'currentLrc', 'fullLyric', 'progress'];

function LyricApp() {
  const [fontSize] = useAppConfig<number>('lyric.fontSize');
  useEffect(() => appStateClient.subscribeAppState(LYRIC_KEYS), []);
  useEffect(markReady, []);
  return <div className="l-lyric" style={typeof fontSize === 'number' ? { fontSize } : undefined} />;
}

const root = document.getElementById('root');
if (root) {
  void setupAuxiliaryWindow('LyricWindow').then((ready) => {
    if (ready) createRoot(root).render(<LyricApp />);
  });
}

// The queue drawer and the full-screen player start closed, and most sessions never open them:
// their code loads when one is first asked for, so the first frame neither downloads nor draws
// them. Once loaded a panel stays mounted and opens and closes the way it always does.
import { atom, getDefaultStore, useAtomValue } from 'jotai';
import { lazy, Suspense } from 'react';

const loadQueueDrawer = () => import('@web/renderer/features/queue-drawer');
const loadFullscreenPlayer = () => import('@web/renderer/features/fullscreen-player');

const queueDrawerWantedAtom = atom(false);
const fullscreenPlayerWantedAtom = atom(false);

const QueueDrawer = lazy(() => loadQueueDrawer().then((m) => ({ default: m.QueueDrawer })));
const FullscreenPlayer = lazy(() => loadFullscreenPlayer().then((m) => ({ default: m.FullscreenPlayer })));

function reportLoadFailure(error: unknown): void {
  console.error('[frame] panel failed to load:', error);
}

/** Loads the drawer on first use, mounts it, then toggles it as its own button would. */
export function toggleQueueDrawer(): Promise<void> {
  return loadQueueDrawer().then((m) => {
    getDefaultStore().set(queueDrawerWantedAtom, true);
    m.toggleQueueDrawer();
  }, reportLoadFailure);
}

export function openFullscreenPlayer(): Promise<void> {
  return loadFullscreenPlayer().then((m) => {
    getDefaultStore().set(fullscreenPlayerWantedAtom, true);
    m.openFullscreenPlayer();
  }, reportLoadFailure);
}

export function QueueDrawerPanel() {
  if (!useAtomValue(queueDrawerWantedAtom)) return null;
  return (
    <Suspense fallback={null}>
      <QueueDrawer />
    </Suspense>
  );
}

export function FullscreenPlayerPanel() {
  if (!useAtomValue(fullscreenPlayerWantedAtom)) return null;
  return (
    <Suspense fallback={null}>
      <FullscreenPlayer />
    </Suspense>
  );
}

// A direct play through the music player's audio controller, the baseline the start-up benches
// measure against: milliseconds from the request to confirmed progress, or -1 when it never came.
import type { RunningApp } from '../tests/e2e/harness';

export function directPlayMs(app: RunningApp, url: string): Promise<number> {
  return app.executeAsync<number>(
    'main',
    `const [url, done] = arguments;
     const controller = window['web-audio'];
     const { attemptPlayback, monotonicNow } = window['playback-pipeline'];
     const startedAt = monotonicNow();
     attemptPlayback({
       window: { deadline: startedAt + 12000, signal: new AbortController().signal },
       primary: async () => ({ url }),
       play: (source, window) => {
         controller.setTrackSource(source);
         return controller.playUntilProgress(window.signal);
       },
     }).then((outcome) => {
       const elapsed = monotonicNow() - startedAt;
       controller.reset();
       done(outcome.status === 'playing' ? elapsed : -1);
     });`,
    url,
  );
}

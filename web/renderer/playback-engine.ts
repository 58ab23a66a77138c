import {
  PlaybackError,
  attemptPlayback,
  createAudioController,
  monotonicNow,
  setPlaybackLogger,
  type WebAudioController,
} from '@web/player';
import { rendererLogger, requestForwarderClient } from './clients';

const CONTROLLER_KEY = 'web-audio';
const PIPELINE_KEY = 'playback-pipeline';

let controller: WebAudioController | null = null;

/**
 * The main window's single audio controller. It is installed on the window under its registry key
 * (beside the attempt pipeline) so that the player and the whole-app tests reach the same instance.
 */
export function mainAudioController(): WebAudioController {
  if (controller) return controller;
  setPlaybackLogger(rendererLogger);
  void requestForwarderClient.setup();
  controller = createAudioController(CONTROLLER_KEY, { relay: requestForwarderClient });
  const slots = window as unknown as Record<string, unknown>;
  slots[CONTROLLER_KEY] = controller;
  slots[PIPELINE_KEY] = Object.freeze({ attemptPlayback, monotonicNow, PlaybackError });
  return controller;
}

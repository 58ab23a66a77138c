// What the whole-app tests reach of the scene: where a node is drawn, which node sits under the
// centre and which GL renderer draws. Only a window under WebDriver gets it.
import { exposeForAutomation, underAutomation } from '@web/windows';

export const SCENE_AUTOMATION_KEY = '@radio/scene';

export interface SceneProbe {
  pointOf(key: string): { x: number; y: number } | null;
  centerKey(): string | null;
  renderer(): string;
}

/** Exposes the probe; the returned function withdraws it again (if it is still this one). */
export function exposeSceneProbe(probe: SceneProbe): () => void {
  if (!underAutomation()) return () => undefined;
  exposeForAutomation({ [SCENE_AUTOMATION_KEY]: probe });
  return () => {
    const holder = window as unknown as Record<string, unknown>;
    if (holder[SCENE_AUTOMATION_KEY] === probe) delete holder[SCENE_AUTOMATION_KEY];
  };
}

export { underAutomation };

// The main window's start-up, as data: stages run one after another, and the steps of one stage
// run together. Services that arrive later add their step to the stage where they belong.

export interface BootStep {
  name: string;
  run: () => unknown;
}

export interface BootStage {
  name: string;
  /** Started together; the stage ends when all have finished, and fails with the first failure. */
  steps: BootStep[];
}

export async function runStages(
  stages: readonly BootStage[],
  onStageDone: (name: string) => void = () => {},
): Promise<void> {
  for (const stage of stages) {
    await Promise.all(stage.steps.map(async (step) => step.run()));
    onStageDone(stage.name);
  }
}

/** Each task starts on its own, none is awaited, and a failure only reaches the console. */
export function startBackgroundTasks(tasks: readonly BootStep[]): void {
  for (const task of tasks) {
    try {
      void Promise.resolve(task.run()).catch((error: unknown) => console.error(task.name, error));
    } catch (error) {
      console.error(task.name, error);
    }
  }
}

function readJson(storage: Storage, key: string): unknown {
  const text = storage.getItem(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

const LEGACY_CURRENT_MUSIC = 'currentMusic';
const CURRENT_MUSIC = 'player.currentMusic';

/**
 * Earlier versions kept the current track under a key of its own. It moves once to the player's
 * key unless the player already has a track; an unreadable copy is dropped.
 */
export function moveLegacyCurrentMusic(storage: Storage = localStorage): void {
  const legacy = storage.getItem(LEGACY_CURRENT_MUSIC);
  if (legacy !== null && readJson(storage, CURRENT_MUSIC) === null) {
    try {
      const parsed: unknown = JSON.parse(legacy);
      storage.setItem(CURRENT_MUSIC, JSON.stringify(parsed));
    } catch {
      // an unreadable copy holds nothing worth keeping
    }
  }
  storage.removeItem(LEGACY_CURRENT_MUSIC);
}

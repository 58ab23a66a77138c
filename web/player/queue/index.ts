export { PlayQueue } from './play-queue';
export type { PlayQueueStore, PlayQueueOptions, SetQueueOptions } from './play-queue';
export { queueAtom, publishQueue } from './queue-atom';
export { shuffled, seededRandom } from './shuffle';

export { PlayQueue, queueAtom, publishQueue, shuffled, seededRandom } from './queue';
export type { PlayQueueStore, PlayQueueOptions, SetQueueOptions } from './queue';

// Work that may wait until the frame is on screen: it runs once the first frame has been drawn,
// each task on its own turn of the event loop, so none of it holds that frame back.
type Task = () => void;

let drawn = false;
const waiting: Task[] = [];

function runLater(task: Task): void {
  setTimeout(() => {
    try {
      task();
    } catch (error) {
      console.error('[frame] task after the first frame failed:', error);
    }
  }, 0);
}

/** Runs the task after the first frame; at once (on a later turn) when it is already drawn. */
export function afterFirstFrame(task: Task): void {
  if (drawn) runLater(task);
  else waiting.push(task);
}

/** Called once the first frame is drawn; later calls do nothing. */
export function firstFrameDrawn(): void {
  if (drawn) return;
  drawn = true;
  for (const task of waiting.splice(0)) runLater(task);
}

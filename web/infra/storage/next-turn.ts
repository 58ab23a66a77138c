let turns = 0;

// A turn of the event loop for long work that must let the window run between slices. Not a
// timer: timers set from within timers wait at least 4 ms each once nested a few levels deep. Not
// a MessageChannel: WebKit passes those messages through another process, about 2 ms a turn.
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const mark = `ulvo-turn:${turns++}`;
    // Only the mark is compared: a message that copied it could only end a turn early, which
    // does no harm, and not every DOM (a test's, say) names this window as the source.
    const onMessage = (event: MessageEvent) => {
      if (event.data !== mark) return;
      window.removeEventListener('message', onMessage);
      resolve();
    };
    window.addEventListener('message', onMessage);
    window.postMessage(mark, '*');
  });
}

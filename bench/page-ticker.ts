// The meter the benches run in the main window's page: `ticker()` starts it and returns a stop that
// gives the longest time the script thread was held since (`longestBlockMs`) and how often it was
// held longer than a 16 ms frame (`framesLost`). It posts to the window itself: a MessageChannel's
// messages pass through another process in WebKit, so its gaps also count that process's stalls
// (the host writing a body, say).
export const PAGE_TICKER = `
function ticker() {
  let last = performance.now(), longest = 0, lost = 0, running = true;
  const mark = 'bench-tick:' + Math.random();
  const onMessage = (event) => {
    if (event.source !== window || event.data !== mark) return;
    const now = performance.now();
    longest = Math.max(longest, now - last);
    if (now - last > 16) lost += 1;
    last = now;
    if (running) window.postMessage(mark, '*');
  };
  window.addEventListener('message', onMessage);
  window.postMessage(mark, '*');
  return () => {
    running = false;
    window.removeEventListener('message', onMessage);
    const end = performance.now() - last;
    return { longestBlockMs: Math.max(longest, end), framesLost: lost + (end > 16 ? 1 : 0) };
  };
}
`;

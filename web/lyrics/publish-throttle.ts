// The first value goes out at once, then at most one per interval, and the last value is never
// lost: a call inside the interval replaces whatever was waiting.
export function createPublishThrottle<T>(intervalMs: number, publish: (value: T) => void) {
  let lastPublished = -Infinity;
  let pending: ReturnType<typeof setTimeout> | null = null;

  function fire(value: T): void {
    lastPublished = Date.now();
    publish(value);
  }

  return {
    push(value: T): void {
      if (pending !== null) clearTimeout(pending);
      pending = null;
      const wait = lastPublished + intervalMs - Date.now();
      if (wait <= 0) {
        fire(value);
        return;
      }
      pending = setTimeout(() => {
        pending = null;
        fire(value);
      }, wait);
    },
    cancel(): void {
      if (pending !== null) clearTimeout(pending);
      pending = null;
    },
  };
}

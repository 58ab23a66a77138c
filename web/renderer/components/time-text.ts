const pad = (value: number) => String(value).padStart(2, '0');

/** 3:07 under an hour, 1:02:05 from an hour on, "--:--" for nothing usable. */
export function formatTime(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '--:--';
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${hours}:${pad(minutes)}:${pad(rest)}` : `${minutes}:${pad(rest)}`;
}

/** The percentage under the pointer on a horizontal track, whole and within 0 to 100. */
export function pointerPercent(clientX: number, left: number, width: number): number {
  if (width <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round(((clientX - left) / width) * 100)));
}

// Whole-app tests need a start-up that takes longer than the time-out. Only a window driven by
// WebDriver honours the hold, and only once: the value is removed when read.
const HOLD_KEY = 'ulvo.automation.holdBootstrapMs';

export async function holdForAutomation(): Promise<void> {
  if (!navigator.webdriver) return;
  const stored = Number(localStorage.getItem(HOLD_KEY));
  localStorage.removeItem(HOLD_KEY);
  if (Number.isFinite(stored) && stored > 0) await new Promise((resolve) => setTimeout(resolve, stored));
}

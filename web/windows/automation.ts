/** Whether WebDriver drives this window (the whole-app tests); a user's window never is. */
export const underAutomation = (): boolean => navigator.webdriver === true;

/** Puts the given handles on `window` for the whole-app tests, and only when they drive the window. */
export function exposeForAutomation(handles: Record<string, unknown>): void {
  if (!underAutomation()) return;
  Object.assign(window, handles);
}

// Whole-app tests point the platforms' hosts at a fixture server of their own. The override
// exists only in a window under WebDriver automation (`navigator.webdriver`), which the app
// allows only when WebKitWebDriver started it; source scripts run in a sandboxed frame of their
// own origin and cannot reach the main window's services, so they cannot install or change it.

export const PLATFORM_HOST_OVERRIDE_KEY = '@infra/test-platform-hosts' as const;

export class PlatformHostOverride {
  private readonly targets = new Map<string, string>();

  /** Origin (such as "https://music.163.com") -> base address that stands in for it. */
  set(targets: Record<string, string>): void {
    this.targets.clear();
    for (const [origin, base] of Object.entries(targets)) {
      this.targets.set(new URL(origin).origin, base.replace(/\/+$/, ''));
    }
  }

  rewrite(address: string): string {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      return address;
    }
    const base = this.targets.get(url.origin);
    return base === undefined ? address : base + url.pathname + url.search;
  }
}

/** The override when a WebDriver session drives this window; otherwise none at all. */
export function automationHostOverride(
  automated = navigator.webdriver === true,
): PlatformHostOverride | null {
  return automated ? new PlatformHostOverride() : null;
}

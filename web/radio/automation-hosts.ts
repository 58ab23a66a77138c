// Whole-app tests stand fixture servers on this machine in for the directories and the stream
// hosts, through the host override that exists only in a window under WebDriver automation.
import { getService } from '@infra/index';

const OVERRIDE_KEY = '@infra/test-platform-hosts';

interface HostOverride {
  rewrite(address: string): string;
}

/** The fixture address standing in for this one, or null (always null outside automation). */
export function automationStandIn(address: string): string | null {
  const override = getService<HostOverride>(OVERRIDE_KEY);
  if (!override) return null;
  const rewritten = override.rewrite(address);
  return rewritten === address ? null : rewritten;
}

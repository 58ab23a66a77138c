import { TabBar } from '@web/renderer/components';
import type { BrowseDelegate } from '../sources';
import { platformDisplayName } from '@web/sources/plugin-manager';

// One tab per source, labelled with its platform.
export function SourceTabs({
  delegates,
  activeHash,
  onChange,
}: {
  delegates: readonly BrowseDelegate[];
  activeHash: string | undefined;
  onChange: (hash: string) => void;
}) {
  return (
    <TabBar
      mode="scroll"
      className="p-browse__source-tabs"
      items={delegates.map((delegate) => ({
        key: delegate.hash,
        label: platformDisplayName(delegate.platform, delegate.lxSourceKey),
      }))}
      activeKey={activeHash ?? ''}
      onChange={onChange}
    />
  );
}

// The chosen source when it is still offered, else the first.
export function pickDelegate(
  delegates: readonly BrowseDelegate[],
  wanted: string | undefined,
): BrowseDelegate | undefined {
  return delegates.find((delegate) => delegate.hash === wanted) ?? delegates[0];
}

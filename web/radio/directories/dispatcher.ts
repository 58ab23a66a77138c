// Any radio item to its stream lines; each directory's code loads the first time it is needed.
import { DOMESTIC_PLATFORM, INTERNATIONAL_PLATFORM, type StreamLine } from './station-record';

interface StationRef {
  platform: string;
  id: string | number;
}

export const loadInternationalDirectory = () => import('./international');
export const loadDomesticChunk = () => import('./domestic');

export async function resolveStationStreams(item: StationRef, signal?: AbortSignal): Promise<StreamLine[]> {
  if (item.platform === INTERNATIONAL_PLATFORM)
    return (await loadInternationalDirectory()).resolveRadioStreams(String(item.id), signal);
  if (item.platform === DOMESTIC_PLATFORM)
    return (await loadDomesticChunk()).resolveDomesticStreams(String(item.id), signal);
  throw new Error('未知电台来源');
}

export async function invalidateStationStreams(item: StationRef): Promise<void> {
  if (item.platform !== INTERNATIONAL_PLATFORM) return;
  (await loadInternationalDirectory()).invalidateRadioStreams(String(item.id));
}

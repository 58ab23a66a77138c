// Where the settings drop-down opens: below its trigger unless the band below is too short and the
// band above is taller. The band is the window narrowed to every scrolling ancestor.

export const LIST_MAX_HEIGHT = 260;
const OPTION_HEIGHT = 40;
const EDGE_GAP = 8;

export interface Band {
  top: number;
  bottom: number;
}

export interface Placement {
  upwards: boolean;
  maxHeight: number;
}

export function listPlacement(trigger: Band, band: Band, optionCount: number): Placement {
  const below = band.bottom - trigger.bottom - EDGE_GAP;
  const above = trigger.top - band.top - EDGE_GAP;
  const wanted = Math.min(LIST_MAX_HEIGHT, OPTION_HEIGHT * optionCount + EDGE_GAP);
  const upwards = below < wanted && above > below;
  return { upwards, maxHeight: Math.max(0, Math.min(LIST_MAX_HEIGHT, upwards ? above : below)) };
}

function clipsVertically(element: Element): boolean {
  return getComputedStyle(element).overflowY !== 'visible';
}

/** The visible band of the element: the window, narrowed to every ancestor that clips. */
export function visibleBand(element: Element): Band {
  const band: Band = { top: 0, bottom: window.innerHeight };
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (!clipsVertically(node)) continue;
    const rect = node.getBoundingClientRect();
    band.top = Math.max(band.top, rect.top);
    band.bottom = Math.min(band.bottom, rect.bottom);
  }
  return band;
}

/** The ancestors whose scrolling moves the trigger. */
export function scrollingAncestors(element: Element): Element[] {
  const found: Element[] = [];
  for (let node = element.parentElement; node; node = node.parentElement)
    if (clipsVertically(node)) found.push(node);
  return found;
}

// The radio scene as the radio page sees it. Building nodes needs no WebGL; the scene's own code
// (three.js) loads on first render of `RadioScene`, so only the radio page ever pays for it.
import { Suspense, createElement, lazy } from 'react';
import type { RadioSceneProps } from './scene-types';

export {
  GENRE_FAMILIES,
  buildSceneNodes,
  genreFamilyOf,
  sceneNodeKey,
  type GenreFamily,
  type GeoSource,
  type SceneLayout,
  type SceneNode,
} from './scene-nodes';
export type { RadioSceneHandle, RadioSceneProps } from './scene-types';

const LazyRadioScene = lazy(() => import('./radio-scene'));

export function RadioScene(props: RadioSceneProps): React.JSX.Element {
  return createElement(
    Suspense,
    { fallback: createElement('div', { className: 'radio-scene' }) },
    createElement(LazyRadioScene, props),
  );
}

/** Whole-app tests and the frame benchmark mount the scene alone through this (automation only). */
export const mountSceneForAutomation = (options: { stations: number }) =>
  import('./scene-bench-mount').then((module) => module.mountBenchScene(options));

// Stand-in view: an empty container that reports the scene as unavailable once it is mounted.
import { useEffect, useImperativeHandle } from 'react';
import type { RadioSceneProps } from './index';

export function RadioScene({ onContextLost, ref }: RadioSceneProps) {
  useImperativeHandle(ref, () => ({
    focusNode: () => {},
    focusGenreFamily: () => {},
    highlightGenreFamily: () => {},
    getCenterKey: () => null,
    updateTheme: () => {},
  }));
  useEffect(() => onContextLost(), [onContextLost]);
  return <div className="radio-scene" />;
}

export default RadioScene;

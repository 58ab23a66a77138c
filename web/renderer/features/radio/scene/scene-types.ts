import type { Ref } from 'react';
import type { GenreFamily, SceneLayout, SceneNode } from './scene-nodes';

export interface RadioSceneHandle {
  focusNode(key: string, animate?: boolean): void;
  focusGenreFamily(family: GenreFamily, animate?: boolean): void;
  highlightGenreFamily(family: GenreFamily | null): void;
  getCenterKey(): string | null;
  updateTheme(): void;
}

export interface RadioSceneProps {
  nodes: readonly SceneNode[];
  layout: SceneLayout;
  selectedKey: string | null;
  playingKey: string | null;
  isLivePlaying: boolean;
  onHover: (key: string | null) => void;
  onSelect: (key: string) => void;
  onInteractionStart: () => void;
  onInteractionEnd: (centerKey: string | null) => void;
  onContextLost: () => void;
  onContextRestored: () => void;
  ref?: Ref<RadioSceneHandle>;
}

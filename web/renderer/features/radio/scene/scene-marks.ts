// What the scene draws on top of the nodes: halos on the selected and the playing node, the
// signal waves around one of them and the genre family labels of the nebula.
import {
  SRGBColorSpace,
  Sprite,
  SpriteMaterial,
  type CanvasTexture,
  type Color,
  type Scene,
  type Vector3,
} from 'three';
import { GENRE_CENTRES, GENRE_FAMILIES, type GenreFamily, type SceneNode } from './scene-nodes';
import type { Rgb, SceneTheme } from './scene-theme';
import { labelTexture, pointSpriteTexture, ringTexture } from './sprites';

const WAVE_COUNT = 3;

export const srgb = (colour: Color, [r, g, b]: Rgb): Color => colour.setRGB(r, g, b, SRGBColorSpace);

function markSprite(map: CanvasTexture, scale: number, opacity: number): Sprite {
  const sprite = new Sprite(new SpriteMaterial({ map, transparent: true, opacity, depthWrite: false }));
  sprite.scale.setScalar(scale);
  sprite.visible = false;
  return sprite;
}

/** Which node each mark sits on; a key that is no node hides its mark. */
export interface MarkKeys {
  selected: string | null;
  playing: string | null;
}

export class SceneMarks {
  readonly pointTexture = pointSpriteTexture();
  private readonly ring = ringTexture();
  private readonly selectedHalo = markSprite(this.pointTexture, 0.25, 0.95);
  private readonly playingHalo = markSprite(this.pointTexture, 0.34, 0.7);
  private readonly waves = Array.from({ length: WAVE_COUNT }, () => markSprite(this.ring, 0.2, 0));
  private labels: Sprite[] = [];
  private wavesOnPlaying = false;

  constructor(private readonly scene: Scene) {
    scene.add(this.selectedHalo, this.playingHalo, ...this.waves);
  }

  /** Moves the marks onto their nodes; `positionOf` gives a node's current position, or null. */
  place(keys: MarkKeys, positionOf: (key: string) => Vector3 | null, theme: SceneTheme): void {
    const put = (sprite: Sprite, key: string | null) => {
      const position = key === null ? null : positionOf(key);
      sprite.visible = position !== null;
      if (position) sprite.position.copy(position);
    };
    put(this.selectedHalo, keys.selected);
    put(this.playingHalo, keys.playing);
    this.wavesOnPlaying = keys.playing !== null && positionOf(keys.playing) !== null;
    for (const wave of this.waves) put(wave, this.wavesOnPlaying ? keys.playing : keys.selected);
    this.colour(theme);
  }

  colour(theme: SceneTheme): void {
    srgb(this.selectedHalo.material.color, theme.brand);
    srgb(this.playingHalo.material.color, theme.accent);
    for (const wave of this.waves)
      srgb(wave.material.color, this.wavesOnPlaying ? theme.accent : theme.brand);
  }

  animateWaves(seconds: number): void {
    this.waves.forEach((wave, i) => {
      const c = (0.55 * seconds + 0.333 * i) % 1;
      wave.scale.setScalar(0.2 + 2.2 * c);
      wave.material.opacity = 0.85 * Math.sin(c * Math.PI);
    });
  }

  /** One label per family that has nodes: its name and how many nodes it holds. */
  rebuildLabels(nodes: readonly SceneNode[], theme: SceneTheme, visible: boolean): void {
    this.disposeLabels();
    const counts = new Map<GenreFamily, number>();
    for (const node of nodes)
      if (node.genreFamily) counts.set(node.genreFamily, (counts.get(node.genreFamily) ?? 0) + 1);
    for (const family of GENRE_FAMILIES) {
      const count = counts.get(family);
      if (!count) continue;
      const material = new SpriteMaterial({
        map: labelTexture(`${family}  ${count}`, theme.text, theme.background),
        transparent: true,
        depthTest: false,
        depthWrite: false,
      });
      const label = new Sprite(material);
      label.scale.set(1.85, 0.42, 1);
      label.renderOrder = 1000;
      const [x, y, z] = GENRE_CENTRES[family];
      label.position.set(x, y + 0.52, z);
      label.visible = visible;
      this.labels.push(label);
      this.scene.add(label);
    }
  }

  showLabels(visible: boolean): void {
    for (const label of this.labels) label.visible = visible;
  }

  dispose(): void {
    this.disposeLabels();
    for (const sprite of [this.selectedHalo, this.playingHalo, ...this.waves]) sprite.material.dispose();
    this.pointTexture.dispose();
    this.ring.dispose();
  }

  private disposeLabels(): void {
    for (const label of this.labels) {
      this.scene.remove(label);
      label.material.map?.dispose();
      label.material.dispose();
    }
    this.labels = [];
  }
}

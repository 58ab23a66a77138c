import {
  BufferGeometry,
  Float32BufferAttribute,
  PerspectiveCamera,
  Points,
  PointsMaterial,
  Vector3,
} from 'three';
import { describe, expect, it } from 'vitest';
import { createPicker, pickPoint, screenPointOf, toNdc } from './picking';
import { spherePoint } from './scene-nodes';

const rect = { left: 40, top: 20, width: 800, height: 600 };

function setUp(positions: readonly (readonly [number, number, number])[]) {
  const camera = new PerspectiveCamera(43, rect.width / rect.height, 0.1, 100);
  camera.position.set(0, 0.3, 11.5);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld();
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(positions.flat(), 3));
  return { camera, points: new Points(geometry, new PointsMaterial()), picker: createPicker() };
}

// Two front-facing globe nodes, one on the far side behind the first, and one off to the side.
const nodes = [spherePoint(0, 0), spherePoint(20, 25), spherePoint(0, 180), spherePoint(-10, -40)];

describe('picking', () => {
  const scene = setUp(nodes);
  const pickAt = (x: number, y: number) =>
    pickPoint(scene.picker, scene.camera, scene.points, toNdc(x, y, rect));

  it('finds each front node at the screen point it is drawn at', () => {
    for (const index of [0, 1, 3]) {
      const at = screenPointOf(new Vector3(...nodes[index]), scene.camera, rect, 4);
      expect(at).not.toBeNull();
      expect(pickAt(at!.x, at!.y)).toBe(index);
    }
  });

  it.each([
    ['a few pixels off still hits (point threshold)', 6, 4, 0],
    ['empty space hits nothing', 150, 0, null],
  ])('%s', (_, dx, dy, expected) => {
    const at = screenPointOf(new Vector3(...nodes[0]), scene.camera, rect, 4)!;
    expect(pickAt(at.x + dx, at.y + dy)).toBe(expected);
  });

  it('prefers the nearest of two points on the same ray', () => {
    // Node 2 sits straight behind node 0 as seen from the camera's axis.
    const centre = { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    const hidden = setUp([spherePoint(0, 180), [0, 0.12, 4.04]]);
    expect(pickPoint(hidden.picker, hidden.camera, hidden.points, toNdc(centre.x, centre.y, rect))).toBe(1);
  });

  it('gives no screen point for a node on the far side or off the screen', () => {
    expect(screenPointOf(new Vector3(...nodes[2]), scene.camera, rect, 4)).toBeNull();
    expect(screenPointOf(new Vector3(...nodes[2]), scene.camera, rect, null)).not.toBeNull();
    expect(screenPointOf(new Vector3(40, 0, 0), scene.camera, rect, null)).toBeNull();
    expect(screenPointOf(new Vector3(0, 0, 20), scene.camera, rect, null)).toBeNull();
  });
});

// Which node lies under a screen point, and where a node appears on screen.
import { Raycaster, Vector2, Vector3, type Camera, type Points } from 'three';

export const PICK_THRESHOLD = 0.18;

export interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const ndc = new Vector2();
const projected = new Vector3();
const toCamera = new Vector3();

export function createPicker(): Raycaster {
  const raycaster = new Raycaster();
  raycaster.params.Points = { threshold: PICK_THRESHOLD };
  return raycaster;
}

export function toNdc(clientX: number, clientY: number, rect: ScreenRect): Vector2 {
  return ndc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
}

/** Index of the nearest point the ray through the normalised screen point hits, or null. */
export function pickPoint(raycaster: Raycaster, camera: Camera, points: Points, at: Vector2): number | null {
  raycaster.setFromCamera(at, camera);
  const [hit] = raycaster.intersectObject(points, false);
  return hit?.index ?? null;
}

/**
 * Client coordinates of a world point, or null when it is off the screen, behind the camera or,
 * with `sphereRadius`, on the far side of a globe of that radius around the origin.
 */
export function screenPointOf(
  position: Vector3,
  camera: Camera,
  rect: ScreenRect,
  sphereRadius: number | null,
): { x: number; y: number } | null {
  if (sphereRadius !== null) {
    toCamera.copy(camera.position).sub(position);
    if (toCamera.dot(position) <= 0) return null;
  }
  projected.copy(position).project(camera);
  if (projected.z < -1 || projected.z > 1 || Math.abs(projected.x) > 1 || Math.abs(projected.y) > 1)
    return null;
  return {
    x: rect.left + ((projected.x + 1) / 2) * rect.width,
    y: rect.top + ((1 - projected.y) / 2) * rect.height,
  };
}

// The globe's translucent sphere and its graticule of 30° parallels and meridians.
import {
  BufferGeometry,
  Float32BufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
} from 'three';
import { spherePoint } from './scene-nodes';

const GLOBE_RADIUS = 4;
const GRATICULE_RADIUS = 4.015;
const STEP = 5;

function graticulePositions(): number[] {
  const positions: number[] = [];
  const segment = (a: readonly number[], b: readonly number[]) => positions.push(...a, ...b);
  for (let lat = -60; lat <= 60; lat += 30)
    for (let lon = -180; lon < 180; lon += STEP)
      segment(spherePoint(lat, lon, GRATICULE_RADIUS), spherePoint(lat, lon + STEP, GRATICULE_RADIUS));
  for (let lon = -150; lon <= 180; lon += 30)
    for (let lat = -85; lat < 85; lat += STEP)
      segment(spherePoint(lat, lon, GRATICULE_RADIUS), spherePoint(lat + STEP, lon, GRATICULE_RADIUS));
  return positions;
}

export function createGlobe(): {
  sphere: Mesh<SphereGeometry, MeshBasicMaterial>;
  graticule: LineSegments<BufferGeometry, LineBasicMaterial>;
} {
  const sphere = new Mesh(
    new SphereGeometry(GLOBE_RADIUS, 48, 32),
    new MeshBasicMaterial({ transparent: true, depthWrite: false }),
  );
  const lines = new BufferGeometry();
  lines.setAttribute('position', new Float32BufferAttribute(graticulePositions(), 3));
  const graticule = new LineSegments(lines, new LineBasicMaterial({ transparent: true, depthWrite: false }));
  return { sphere, graticule };
}

// The sky behind the globe: a soft glow, three drifting star layers with parallax and now and then
// a meteor, drawn as a transparent full-screen quad before everything else.
import { Mesh, PlaneGeometry, ShaderMaterial, Vector2, Vector3 } from 'three';
import type { SceneTheme } from './scene-theme';

const vertexShader = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
`;

const fragmentShader = /* glsl */ `
uniform float uAspect;
uniform float uTime;
uniform float uLive;
uniform float uLight;
uniform vec2 uTilt;
uniform vec3 uBrand;
uniform vec3 uText;
varying vec2 vUv;

float hash(vec2 p) {
  return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453123);
}

float starLayer(vec2 p, float scale, float parallax, vec2 drift, float density, float radius, out float tint) {
  vec2 q = (p + uTilt * parallax + drift * uTime * mix(1.0, 2.2, uLive)) * scale;
  vec2 cell = floor(q);
  float seed = hash(cell);
  tint = hash(cell + 5.3);
  if (seed >= density) return 0.0;
  vec2 centre = vec2(hash(cell + 1.7), hash(cell + 9.2)) * (1.0 - 2.0 * radius) + radius;
  float shape = smoothstep(radius, 0.0, length(fract(q) - centre));
  float h = hash(cell + 3.1);
  float speed = (0.28 + 1.15 * h) * mix(1.0, 1.55, uLive);
  float twinkle = 1.0 - mix(0.35, 0.75, uLive) * (0.5 + 0.5 * sin(uTime * speed * 6.2831853 + h * 40.0));
  return shape * (0.35 + 0.65 * h) * twinkle;
}

void main() {
  vec2 p = (vUv - 0.5) * vec2(uAspect, 1.0);

  float glow = exp(-2.6 * dot(p, p)) * 0.45;
  vec2 orbA = p - (vec2(0.22, -0.16) + uTilt * 0.03);
  vec2 orbB = p - (vec2(-0.24, 0.20) + uTilt * 0.02);
  glow += exp(-3.0 * dot(orbA, orbA)) * 0.35 + exp(-3.2 * dot(orbB, orbB)) * 0.25;
  float glowAlpha = glow * mix(0.11, 0.06, uLight) * mix(1.0, 1.25, uLive);
  vec3 glowColour = mix(uBrand, uText, 0.15);

  float tintA, tintB, tintC;
  float starsA = starLayer(p, 80.0, 0.012, vec2(0.035, 0.010), 0.12, 0.13, tintA) * mix(1.0, 0.35, uLight);
  float starsB = starLayer(p, 36.0, 0.028, vec2(0.045, 0.014), 0.065, 0.088, tintB) * 2.2;
  float starsC = starLayer(p, 16.0, 0.045, vec2(0.055, 0.016), 0.028, 0.055, tintC) * 3.6;
  float stars = starsA + starsB + starsC;
  float tint = (starsA * tintA + starsB * tintB + starsC * tintC) / max(stars, 1e-4);
  float starAlpha = min(0.85, stars * mix(0.16, 0.09, uLight) * mix(1.0, 1.35, uLive));
  vec3 starColour = mix(uBrand, uText, tint);

  float meteorAlpha = 0.0;
  float period = floor(uTime / 12.0);
  float since = uTime - period * 12.0;
  if (hash(vec2(period, 0.72)) < 0.88 && since < 1.25) {
    float k = since / 1.25;
    vec2 m = vUv * vec2(uAspect, 1.0);
    vec2 start = vec2(uAspect * (0.28 + 0.62 * hash(vec2(period, 1.3))), 0.65 + 0.32 * hash(vec2(period, 2.9)));
    vec2 direction = normalize(vec2(-0.76 - 0.45 * hash(vec2(period, 4.7)), -0.42));
    vec2 head = start + direction * 0.62 * k;
    float along = dot(head - m, direction);
    float across = length(head - m - direction * along);
    if (along >= 0.0 && along <= 0.20) {
      float streak = smoothstep(0.0024, 0.0, across) * (1.0 - along / 0.20);
      meteorAlpha = min(0.88, streak * sin(3.14159265 * k) * mix(0.72, 0.32, uLight));
    }
  }

  float total = glowAlpha + starAlpha + meteorAlpha;
  vec3 colour = (glowColour * glowAlpha + starColour * starAlpha + uText * meteorAlpha) / max(total, 1e-4);
  gl_FragColor = vec4(colour, min(0.92, total));
}
`;

export type Backdrop = Mesh<PlaneGeometry, ShaderMaterial>;

export function createBackdrop(): Backdrop {
  const material = new ShaderMaterial({
    vertexShader,
    fragmentShader,
    uniforms: {
      uAspect: { value: 1 },
      uTime: { value: 0 },
      uLive: { value: 0 },
      uLight: { value: 0 },
      uTilt: { value: new Vector2() },
      uBrand: { value: new Vector3() },
      uText: { value: new Vector3() },
    },
    transparent: true,
    depthTest: false,
    depthWrite: false,
  });
  const quad = new Mesh(new PlaneGeometry(2, 2), material);
  quad.renderOrder = -1000;
  quad.frustumCulled = false;
  return quad;
}

export function updateBackdropTheme(backdrop: Backdrop, theme: SceneTheme): void {
  const { uniforms } = backdrop.material;
  (uniforms.uBrand.value as Vector3).set(...theme.brand);
  (uniforms.uText.value as Vector3).set(...theme.text);
  uniforms.uLight.value = theme.light ? 1 : 0;
}

export function updateBackdropFrame(
  backdrop: Backdrop,
  frame: { aspect: number; seconds: number; live: boolean; tilt: Vector2 },
): void {
  const { uniforms } = backdrop.material;
  uniforms.uAspect.value = frame.aspect;
  uniforms.uTime.value = frame.seconds;
  uniforms.uLive.value = frame.live ? 1 : 0;
  (uniforms.uTilt.value as Vector2).copy(frame.tilt);
}

// The radio scene itself: a three.js renderer with orbit controls showing the station nodes on a
// globe or in the genre nebula. The view component drives it; it owns every WebGL resource and
// releases them all on dispose.
import {
  BufferGeometry,
  Color,
  Float32BufferAttribute,
  PerspectiveCamera,
  Points,
  PointsMaterial,
  Scene,
  Vector2,
  Vector3,
  WebGLRenderer,
  type Raycaster,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { createBackdrop, updateBackdropFrame, updateBackdropTheme, type Backdrop } from './backdrop';
import { GestureTracker } from './gestures';
import { createGlobe } from './globe';
import { CameraFlight, LayoutTransition, prefersReducedMotion } from './motion';
import { createPicker, pickPoint, screenPointOf, toNdc } from './picking';
import { GENRE_CENTRES, type GenreFamily, type SceneLayout, type SceneNode } from './scene-nodes';
import { SceneMarks, srgb } from './scene-marks';
import { nodeColour, readSceneTheme, type SceneTheme } from './scene-theme';

export const SCENE_LABEL = '电台空间视图，可拖动旋转并使用滚轮缩放';

export interface SceneCallbacks {
  onHover(key: string | null): void;
  onSelect(key: string): void;
  onInteractionStart(): void;
  onInteractionEnd(centerKey: string | null): void;
  onContextLost(): void;
  onContextRestored(): void;
  /** The first frame has been drawn. */
  onFirstFrame?(): void;
}

const LAYOUT_MS = 520;
const NODE_FLIGHT_MS = 680;
const FAMILY_FLIGHT_MS = 750;
const GLOBE_FOCUS_DISTANCE = 10.2;
const GLOBE_RADIUS = 4;

function rendererString(renderer: WebGLRenderer): string {
  const gl = renderer.getContext();
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
}

export class RadioSceneEngine {
  readonly canvas: HTMLCanvasElement;
  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera = new PerspectiveCamera(43, 1, 0.1, 100);
  private readonly controls: OrbitControls;
  private readonly picker: Raycaster = createPicker();
  private readonly gestures: GestureTracker;
  private readonly backdrop: Backdrop = createBackdrop();
  private readonly globe = createGlobe();
  private readonly marks: SceneMarks;
  private readonly points: Points<BufferGeometry, PointsMaterial>;
  private readonly resizeObserver: ResizeObserver;
  private readonly cleanups: (() => void)[] = [];

  private nodes: readonly SceneNode[] = [];
  private indexByKey = new Map<string, number>();
  private layout: SceneLayout = 'globe';
  private selectedKey: string | null = null;
  private playingKey: string | null = null;
  private live = false;
  private highlighted: GenreFamily | null = null;
  private theme: SceneTheme;
  private flight: CameraFlight | null = null;
  private transition: LayoutTransition | null = null;
  private readonly tilt = new Vector2();
  private readonly tiltTarget = new Vector2();
  private frameRequest: number | null = null;
  private framePause: ReturnType<typeof setTimeout> | null = null;
  private lastFrameAt: number | null = null;
  private lastPauseMs = 0;
  private contextLost = false;
  private disposed = false;
  private firstFrameDrawn = false;
  private readonly startedAt = performance.now();

  constructor(
    private readonly container: HTMLElement,
    private readonly callbacks: SceneCallbacks,
  ) {
    // Throws where WebGL cannot be had; the view reports that as a lost context.
    this.renderer = new WebGLRenderer({ antialias: true, alpha: true, powerPreference: 'high-performance' });
    this.renderer.setClearColor(0x000000, 0);
    this.canvas = this.renderer.domElement;
    this.canvas.className = 'radio-scene__canvas';
    this.canvas.tabIndex = 0;
    this.canvas.setAttribute('aria-label', SCENE_LABEL);
    container.appendChild(this.canvas);

    this.camera.position.set(0, 0.3, 11.5);
    this.camera.lookAt(0, 0, 0);
    this.controls = new OrbitControls(this.camera, this.canvas);
    Object.assign(this.controls, {
      enableDamping: true,
      dampingFactor: 0.075,
      rotateSpeed: 0.48,
      zoomSpeed: 0.7,
      minDistance: 5.8,
      maxDistance: 17,
      enablePan: false,
    });

    this.marks = new SceneMarks(this.scene);
    this.points = new Points(
      new BufferGeometry(),
      new PointsMaterial({
        size: 0.11,
        sizeAttenuation: true,
        map: this.marks.pointTexture,
        vertexColors: true,
        transparent: true,
        opacity: 0.92,
        alphaTest: 0.04,
        depthWrite: false,
      }),
    );
    this.scene.add(this.backdrop, this.globe.sphere, this.globe.graticule, this.points);

    this.gestures = new GestureTracker({
      start: () => this.callbacks.onInteractionStart(),
      end: () => this.callbacks.onInteractionEnd(this.getCenterKey()),
    });
    this.theme = this.readTheme();
    this.applyTheme();
    this.listen();
    this.resizeObserver = new ResizeObserver(() => this.resize());
    this.resizeObserver.observe(container);
    this.resize();
    this.start();
  }

  rendererName(): string {
    return rendererString(this.renderer);
  }

  setNodes(nodes: readonly SceneNode[]): void {
    this.nodes = nodes;
    this.indexByKey = new Map(nodes.map((node, index) => [node.key, index]));
    this.transition = null;
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(this.layoutPositions(this.layout), 3));
    geometry.setAttribute('color', new Float32BufferAttribute(new Float32Array(nodes.length * 3), 3));
    this.points.geometry.dispose();
    this.points.geometry = geometry;
    this.recolour();
    this.marks.rebuildLabels(nodes, this.theme, this.layout === 'genres');
    this.placeMarks();
  }

  setLayout(layout: SceneLayout, animate = true): void {
    if (layout === this.layout) return;
    this.layout = layout;
    const genres = layout === 'genres';
    this.globe.sphere.visible = !genres;
    this.globe.graticule.visible = !genres;
    this.marks.showLabels(genres);
    this.controls.enablePan = genres;
    this.controls.target.set(0, 0, 0);
    this.flight = null;
    const to = this.layoutPositions(layout);
    const from = this.points.geometry.getAttribute('position')?.array as Float32Array | undefined;
    this.transition = null;
    if (from && animate && !prefersReducedMotion())
      this.transition = new LayoutTransition(Float32Array.from(from), to, LAYOUT_MS, performance.now());
    else this.writePositions(to);
    this.recolour();
  }

  setSelected(key: string | null): void {
    this.selectedKey = key;
    this.placeMarks();
  }

  setPlaying(key: string | null, live: boolean): void {
    this.playingKey = key;
    this.live = live;
    this.placeMarks();
  }

  focusNode(key: string, animate = true): void {
    const index = this.indexByKey.get(key);
    if (index === undefined) return;
    if (this.layout === 'globe') {
      const direction = new Vector3(...this.nodes[index].globePosition).normalize();
      this.flyTo(direction.multiplyScalar(GLOBE_FOCUS_DISTANCE), new Vector3(), NODE_FLIGHT_MS, animate);
    } else {
      const target = new Vector3(...this.nodes[index].genrePosition);
      this.flyTo(target.clone().add(new Vector3(0, 0.25, 5.6)), target, NODE_FLIGHT_MS, animate);
    }
  }

  focusGenreFamily(family: GenreFamily, animate = true): void {
    const centre = new Vector3(...GENRE_CENTRES[family]);
    this.flyTo(centre.clone().add(new Vector3(0, 0.35, 6.5)), centre, FAMILY_FLIGHT_MS, animate);
  }

  highlightGenreFamily(family: GenreFamily | null): void {
    this.highlighted = family;
    this.recolour();
  }

  getCenterKey(): string | null {
    return this.keyAt(new Vector2(0, 0));
  }

  updateTheme(): void {
    this.theme = this.readTheme();
    this.applyTheme();
  }

  /** Client coordinates of a node, or null when it is hidden (off screen or behind the globe). */
  pointOf(key: string): { x: number; y: number } | null {
    const index = this.indexByKey.get(key);
    if (index === undefined) return null;
    this.camera.updateMatrixWorld();
    const rect = this.canvas.getBoundingClientRect();
    return screenPointOf(
      this.positionOf(index),
      this.camera,
      rect,
      this.layout === 'globe' ? GLOBE_RADIUS : null,
    );
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stop();
    for (const cleanup of this.cleanups) cleanup();
    this.resizeObserver.disconnect();
    this.gestures.dispose();
    this.controls.dispose();
    this.marks.dispose();
    for (const object of [this.backdrop, this.globe.sphere, this.globe.graticule, this.points]) {
      object.geometry.dispose();
      object.material.dispose();
    }
    this.renderer.dispose();
    this.canvas.remove();
  }

  private readTheme(): SceneTheme {
    const style = getComputedStyle(this.container);
    return readSceneTheme((name) => style.getPropertyValue(name), Color.NAMES);
  }

  private applyTheme(): void {
    const { theme } = this;
    updateBackdropTheme(this.backdrop, theme);
    srgb(this.globe.sphere.material.color, theme.brand);
    this.globe.sphere.material.opacity = theme.light ? 0.09 : 0.065;
    srgb(this.globe.graticule.material.color, theme.border);
    this.globe.graticule.material.opacity = theme.light ? 0.16 : 0.12;
    this.marks.colour(theme);
    this.recolour();
    this.marks.rebuildLabels(this.nodes, theme, this.layout === 'genres');
  }

  private recolour(): void {
    const attribute = this.points.geometry.getAttribute('color') as Float32BufferAttribute | undefined;
    if (!attribute) return;
    const colour = new Color();
    const context = { theme: this.theme, layout: this.layout, highlighted: this.highlighted };
    this.nodes.forEach((node, index) => {
      srgb(colour, nodeColour(node, context));
      attribute.setXYZ(index, colour.r, colour.g, colour.b);
    });
    attribute.needsUpdate = true;
  }

  private layoutPositions(layout: SceneLayout): Float32Array {
    const positions = new Float32Array(this.nodes.length * 3);
    this.nodes.forEach((node, index) =>
      positions.set(layout === 'globe' ? node.globePosition : node.genrePosition, index * 3),
    );
    return positions;
  }

  private writePositions(positions: Float32Array): void {
    const attribute = this.points.geometry.getAttribute('position') as Float32BufferAttribute | undefined;
    if (!attribute) return;
    (attribute.array as Float32Array).set(positions);
    attribute.needsUpdate = true;
    this.points.geometry.computeBoundingSphere();
    this.placeMarks();
  }

  private positionOf(index: number): Vector3 {
    return new Vector3().fromBufferAttribute(this.points.geometry.getAttribute('position'), index);
  }

  private placeMarks(): void {
    const positionOf = (key: string) => {
      const index = this.indexByKey.get(key);
      return index === undefined ? null : this.positionOf(index);
    };
    this.marks.place({ selected: this.selectedKey, playing: this.playingKey }, positionOf, this.theme);
  }

  private keyAt(ndc: Vector2): string | null {
    if (this.nodes.length === 0) return null;
    this.camera.updateMatrixWorld();
    const index = pickPoint(this.picker, this.camera, this.points, ndc);
    return index === null ? null : (this.nodes[index]?.key ?? null);
  }

  private keyAtClient(event: PointerEvent): string | null {
    return this.keyAt(toNdc(event.clientX, event.clientY, this.canvas.getBoundingClientRect()));
  }

  private flyTo(position: Vector3, target: Vector3, durationMs: number, animate: boolean): void {
    this.flight = null;
    if (animate && !prefersReducedMotion()) {
      const { camera, controls } = this;
      this.flight = new CameraFlight(
        camera,
        controls.target,
        position,
        target,
        durationMs,
        performance.now(),
      );
      return;
    }
    this.camera.position.copy(position);
    this.controls.target.copy(target);
    this.controls.update();
  }

  private listen(): void {
    const on = <E extends Event = Event>(
      target: EventTarget,
      type: string,
      handler: (event: E) => void,
      options?: AddEventListenerOptions,
    ) => {
      target.addEventListener(type, handler as EventListener, options);
      this.cleanups.push(() => target.removeEventListener(type, handler as EventListener, options));
    };
    on<PointerEvent>(this.canvas, 'pointerdown', (event) =>
      this.gestures.pointerDown(event.clientX, event.clientY),
    );
    on<PointerEvent>(this.canvas, 'pointermove', (event) => {
      this.setTiltTarget(event);
      if (!this.gestures.pointerMove(event.clientX, event.clientY))
        this.callbacks.onHover(this.keyAtClient(event));
    });
    on<PointerEvent>(this.canvas, 'pointerup', (event) => {
      if (this.gestures.pointerUp()) {
        const key = this.keyAtClient(event);
        if (key !== null) this.callbacks.onSelect(key);
      }
      this.callbacks.onHover(this.keyAtClient(event));
    });
    on(this.canvas, 'pointerleave', () => {
      this.tiltTarget.set(0, 0);
      this.callbacks.onHover(null);
    });
    on(this.canvas, 'wheel', () => this.gestures.wheel(), { passive: true });
    on(this.canvas, 'webglcontextlost', (event) => {
      event.preventDefault();
      this.contextLost = true;
      this.stop();
      this.callbacks.onContextLost();
    });
    on(this.canvas, 'webglcontextrestored', () => {
      this.contextLost = false;
      this.callbacks.onContextRestored();
      this.updateTheme();
      this.start();
    });
    on(document, 'visibilitychange', () => (document.hidden ? this.stop() : this.start()));
    const onEnd = () => this.gestures.controlsEnd();
    const onChange = () => this.placeMarks();
    this.controls.addEventListener('end', onEnd);
    this.controls.addEventListener('change', onChange);
    this.cleanups.push(() => {
      this.controls.removeEventListener('end', onEnd);
      this.controls.removeEventListener('change', onChange);
    });
  }

  private setTiltTarget(event: PointerEvent): void {
    const rect = this.canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return;
    const clamp = (value: number) => Math.max(-1, Math.min(1, value));
    this.tiltTarget.set(
      clamp(((event.clientX - rect.left) / rect.width) * 2 - 1),
      clamp(-(((event.clientY - rect.top) / rect.height) * 2 - 1)),
    );
  }

  private resize(): void {
    const width = this.container.clientWidth;
    const height = this.container.clientHeight;
    if (width === 0 || height === 0) return;
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, width < 700 ? 1.4 : 1.75));
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
  }

  private start(pauseMs = 0): void {
    if (this.frameRequest !== null || this.framePause !== null) return;
    if (this.disposed || this.contextLost || document.hidden) return;
    if (pauseMs > 0) {
      this.framePause = setTimeout(() => {
        this.framePause = null;
        this.start();
      }, pauseMs);
      return;
    }
    this.frameRequest = requestAnimationFrame(this.frame);
  }

  private stop(): void {
    if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
    if (this.framePause !== null) clearTimeout(this.framePause);
    this.frameRequest = null;
    this.framePause = null;
    this.lastFrameAt = null;
    this.lastPauseMs = 0;
  }

  private readonly frame = (now: number): void => {
    // What a frame costs shows in how late the next one comes, less the pause this loop made:
    // with software GL the drawing happens after the callback returns.
    const frameMs = this.lastFrameAt === null ? 0 : now - this.lastFrameAt - this.lastPauseMs;
    this.lastFrameAt = now;
    this.frameRequest = null;
    if (this.disposed || this.contextLost || document.hidden) return;
    if (this.flight && !this.flight.step(now)) this.flight = null;
    if (this.transition) {
      this.writePositions(this.transition.positions(now));
      if (this.transition.done(now)) this.transition = null;
    }
    this.controls.update();
    this.tilt.lerp(this.tiltTarget, 0.05);
    const seconds = (now - this.startedAt) / 1000;
    const live = this.live && this.playingKey !== null;
    updateBackdropFrame(this.backdrop, { aspect: this.camera.aspect, seconds, live, tilt: this.tilt });
    this.marks.animateWaves(seconds);
    this.renderer.render(this.scene, this.camera);
    if (!this.firstFrameDrawn) {
      this.firstFrameDrawn = true;
      this.callbacks.onFirstFrame?.();
    }
    this.lastPauseMs = this.flight || this.transition ? 0 : pauseAfter(frameMs);
    this.start(this.lastPauseMs);
  };
}

// Drawn in software (a machine without a usable GPU), a frame can take 100 ms and a whole core;
// drawn back to back they would leave the player, the lists and the input little time. After a
// slow frame the next one waits twice as long as it took, so the scene takes about a third;
// camera flights and layout changes still run at full rate.
const SLOW_FRAME_MS = 34;
const LONGEST_PAUSE_MS = 600;
function pauseAfter(frameMs: number): number {
  return frameMs > SLOW_FRAME_MS ? Math.min(LONGEST_PAUSE_MS, Math.round(frameMs * 2)) : 0;
}

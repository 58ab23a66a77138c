// The view around the radio scene: it creates the scene once, passes every prop change on and
// offers the page a handle. Without WebGL it stays an empty container and reports a lost context.
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import { exposeSceneProbe, underAutomation } from './scene-automation';
import { RadioSceneEngine, type SceneCallbacks } from './scene-engine';
import type { RadioSceneHandle, RadioSceneProps } from './scene-types';
import './radio-scene.css';

export function RadioScene(props: RadioSceneProps): React.JSX.Element {
  const { nodes, layout, selectedKey, playingKey, isLivePlaying, ref } = props;
  const containerRef = useRef<HTMLDivElement>(null);
  const engineRef = useRef<RadioSceneEngine | null>(null);
  const propsRef = useRef(props);
  const [drawn, setDrawn] = useState(false);

  useLayoutEffect(() => {
    propsRef.current = props;
  });

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const callbacks: SceneCallbacks = {
      onHover: (key) => propsRef.current.onHover(key),
      onSelect: (key) => propsRef.current.onSelect(key),
      onInteractionStart: () => propsRef.current.onInteractionStart(),
      onInteractionEnd: (key) => propsRef.current.onInteractionEnd(key),
      onContextLost: () => propsRef.current.onContextLost(),
      onContextRestored: () => propsRef.current.onContextRestored(),
      onFirstFrame: () => setDrawn(true),
    };
    let engine: RadioSceneEngine;
    try {
      engine = new RadioSceneEngine(container, callbacks);
    } catch {
      propsRef.current.onContextLost();
      return;
    }
    const current = propsRef.current;
    engine.setLayout(current.layout, false);
    engine.setNodes(current.nodes);
    engineRef.current = engine;
    const withdraw = exposeSceneProbe({
      pointOf: (key) => engine.pointOf(key),
      centerKey: () => engine.getCenterKey(),
      renderer: () => engine.rendererName(),
    });
    return () => {
      withdraw();
      engineRef.current = null;
      engine.dispose();
      setDrawn(false);
    };
  }, []);

  useEffect(() => engineRef.current?.setNodes(nodes), [nodes]);
  useEffect(() => engineRef.current?.setLayout(layout), [layout]);
  useEffect(() => engineRef.current?.setSelected(selectedKey), [selectedKey]);
  useEffect(() => engineRef.current?.setPlaying(playingKey, isLivePlaying), [playingKey, isLivePlaying]);

  useImperativeHandle(
    ref,
    (): RadioSceneHandle => ({
      focusNode: (key, animate = true) => engineRef.current?.focusNode(key, animate),
      focusGenreFamily: (family, animate = true) => engineRef.current?.focusGenreFamily(family, animate),
      highlightGenreFamily: (family) => engineRef.current?.highlightGenreFamily(family),
      getCenterKey: () => engineRef.current?.getCenterKey() ?? null,
      updateTheme: () => engineRef.current?.updateTheme(),
    }),
    [],
  );

  return (
    <div
      ref={containerRef}
      className="radio-scene"
      data-scene-ready={drawn && underAutomation() ? '1' : undefined}
    />
  );
}

export default RadioScene;

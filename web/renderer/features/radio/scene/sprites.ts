// Canvas-drawn textures of the scene: the soft point, the signal ring and the genre labels.
import { CanvasTexture, SRGBColorSpace } from 'three';
import type { Rgb } from './scene-theme';

function canvasTexture(width: number, height: number, draw: (context: CanvasRenderingContext2D) => void) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (context) draw(context);
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  return texture;
}

export const cssRgb = ([r, g, b]: Rgb, alpha = 1): string =>
  `rgba(${Math.round(r * 255)}, ${Math.round(g * 255)}, ${Math.round(b * 255)}, ${alpha})`;

/** A white dot fading out radially; the material's colour tints it. */
export function pointSpriteTexture(): CanvasTexture {
  return canvasTexture(64, 64, (context) => {
    const gradient = context.createRadialGradient(32, 32, 0, 32, 32, 32);
    gradient.addColorStop(0, 'rgba(255, 255, 255, 1)');
    gradient.addColorStop(0.28, 'rgba(255, 255, 255, 0.95)');
    gradient.addColorStop(0.62, 'rgba(255, 255, 255, 0.35)');
    gradient.addColorStop(1, 'rgba(255, 255, 255, 0)');
    context.fillStyle = gradient;
    context.fillRect(0, 0, 64, 64);
  });
}

export function ringTexture(): CanvasTexture {
  return canvasTexture(128, 128, (context) => {
    context.strokeStyle = 'rgba(255, 255, 255, 1)';
    context.lineWidth = 4;
    context.shadowColor = 'rgba(255, 255, 255, 0.9)';
    context.shadowBlur = 8;
    context.beginPath();
    context.arc(64, 64, 52, 0, Math.PI * 2);
    context.stroke();
  });
}

export function labelTexture(text: string, colour: Rgb, shadow: Rgb): CanvasTexture {
  return canvasTexture(320, 72, (context) => {
    context.font = '600 25px system-ui, sans-serif';
    context.textAlign = 'center';
    context.textBaseline = 'middle';
    context.shadowColor = cssRgb(shadow, 0.92);
    context.shadowBlur = 10;
    context.fillStyle = cssRgb(colour);
    context.fillText(text, 160, 36);
  });
}

// The set-up the playback tests share: a server of the test's on 127.0.0.1, a "kw" source script
// whose addresses lead to it, and the app with that script installed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type RequestListener, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect } from 'vitest';
import { closeServer, listenLocally, startApp, type RunningApp } from '../harness';

export interface ScriptedSource {
  app: RunningApp;
  /** The server's address; the script knows it as the constant BASE. */
  base: string;
  /** A temporary folder for the test's files, removed by `stop`. */
  folder: string;
  stop(): Promise<void>;
}

export interface ScriptedSourceOptions {
  /** Names the temporary folder. */
  name: string;
  /** The source script's text, which reads the constant BASE. */
  script: string;
  /** Fills the folder (the tones to serve) before the server starts. */
  prepare?: (folder: string) => void;
  serve: RequestListener;
}

export async function startScriptedSource(options: ScriptedSourceOptions): Promise<ScriptedSource> {
  const folder = mkdtempSync(join(tmpdir(), `ulvo-${options.name}-`));
  let server: Server | undefined;
  let app: RunningApp | undefined;
  const stop = async () => {
    await app?.stop();
    if (server) await closeServer(server);
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    options.prepare?.(folder);
    server = createServer(options.serve);
    const base = await listenLocally(server);
    app = await startApp();
    await app.waitReady('main');
    expect(await app.allowScriptsOnThisMachine()).toBeNull();
    const installed = await app.installScript(`const BASE = ${JSON.stringify(base)};\n${options.script}`);
    expect(installed).toEqual({ success: true });
    return { app, base, folder, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

export interface PlayerView {
  currentMusic: { id: string } | null;
  playerState: number;
  progress: { currentTime: number; duration: number };
  volume: number;
  speed: number;
}

export const playerView = (app: RunningApp) =>
  app.execute<PlayerView>('main', "return window['player-service'].getState()");

/** The desktop's media controls on the test's session bus. */
export const playerctl = (...args: string[]) =>
  execFileSync('playerctl', ['--player=UlvoPlayer', ...args], { encoding: 'utf8' }).trim();

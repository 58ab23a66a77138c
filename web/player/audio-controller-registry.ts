import { WebAudioController, type AudioControllerDeps } from './audio-controller';
import { hlsJsFactory } from './hls-player';

type ControllerDeps = Omit<AudioControllerDeps, 'hls'> & Partial<Pick<AudioControllerDeps, 'hls'>>;

const controllers: Record<string, (deps: ControllerDeps) => WebAudioController> = {
  'web-audio': (deps) => new WebAudioController({ hls: hlsJsFactory, ...deps }),
};

export function createAudioController(key: string, deps: ControllerDeps): WebAudioController {
  const create = Object.hasOwn(controllers, key) ? controllers[key] : undefined;
  if (!create) throw new Error(`Unknown audio controller: ${key}`);
  return create(deps);
}

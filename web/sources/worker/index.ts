export { LxWorkerRuntime } from './runtime';
export { LX_WORKER_URL } from './asset-url';
export { builtinAdapters } from './builtin-adapters';
export type {
  AdapterCallContext,
  AdapterEnv,
  AdapterHttp,
  AdapterRequestOptions,
  AdapterResponse,
  BuiltinAdapter,
} from './builtin-adapters';
export { headerLineFault, isLxScript, readScriptHeader, sourceDisplayName } from './header';
export type { ScriptHeader } from './header';
export { toLxMusicInfo, toLxQuality, LX_QUALITIES } from './music-info';
export type { LxQuality } from './music-info';
export { builtinErrorText, isValidUpdateUrl, toUpdateNotice } from './protocol';
export type {
  DelegateRecord,
  HostToWorker,
  HttpPayload,
  HttpResult,
  HostHttpAnswer,
  UpdateNotice,
  WorkerToHost,
} from './protocol';

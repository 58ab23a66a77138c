// Where the built worker script is served; the main window reads it and hands it to the sandbox.
import url from './lxWorker.ts?worker&url';

export const LX_WORKER_URL: string = url;

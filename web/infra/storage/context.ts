// The storage layer reads the window's global context but does not own it: its module installs
// the object on the window and offers the readiness promise. Looked up lazily so that the stores
// work (with empty paths) in windows and tests where that module is absent.
interface ContextView {
  platform?: unknown;
  appPath?: { userData?: unknown };
}

type ContextModule = {
  whenGlobalContextReady?: () => Promise<void>;
  whenGlobalContextAnswered?: () => Promise<void>;
};

const contextModules = import.meta.glob<ContextModule>('../global-context.ts', { eager: true });

export function currentContext(): ContextView | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { globalContext?: ContextView }).globalContext;
}

export function whenContextReady(): Promise<void> {
  const ready = Object.values(contextModules)[0]?.whenGlobalContextReady;
  return ready ? ready() : Promise.resolve();
}

export function whenContextAnswered(): Promise<void> {
  const answered = Object.values(contextModules)[0]?.whenGlobalContextAnswered;
  return answered ? answered() : Promise.resolve();
}

// UI services live on the window object under "@infra/..." keys; each window has its own set.
export type ServiceKey = `@infra/${string}`;

type Registry = Record<ServiceKey, unknown>;

function registry(): Registry {
  return window as unknown as Registry;
}

export function installService<T extends object>(key: ServiceKey, service: T): void {
  registry()[key] = service;
}

export function getService<T>(key: ServiceKey): T | undefined {
  return registry()[key] as T | undefined;
}

// Looks a service up once; a missing one fails at its first use rather than at load.
export function serviceProxy<T extends object>(key: ServiceKey): T {
  const found = getService<T>(key);
  if (found) return found;
  return new Proxy({} as T, {
    get(_target, property) {
      throw new Error(`service ${key} is not installed (used ${String(property)})`);
    },
  });
}

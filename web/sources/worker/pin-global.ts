// Taking a name away from the scope a script runs in: the name is deleted wherever it lives along
// the scope's prototype chain, then pinned as a read-only own property of the scope, so the script
// can neither reach what was there nor put something of its own in its place.

type Scope = Record<string, unknown>;

/**
 * Deletes `name` along the scope's prototype chain and pins it to `value` on the scope. Throws when
 * the scope keeps something else under the name, so that a worker never starts with it reachable.
 */
export function pinGlobal(scope: Scope, name: string, value: unknown = undefined): void {
  let holder: object | null = scope;
  while (holder) {
    if (Object.hasOwn(holder, name)) {
      try {
        delete (holder as Scope)[name];
      } catch {
        // not configurable: the pinned own property below shadows it
      }
    }
    holder = Object.getPrototypeOf(holder) as object | null;
  }
  try {
    Object.defineProperty(scope, name, { value, writable: false, configurable: false });
  } catch {
    // a non-configurable own property of the scope that survived the delete: checked below
  }
  if (!Object.is(scope[name], value)) throw new Error(`cannot take "${name}" from the script's scope`);
}

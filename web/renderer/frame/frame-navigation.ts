// Routes asked for from outside the page tree (the auxiliary windows' "navigate" command). The
// router exists only once start-up has finished; a route asked for before that is taken then.

interface FrameRouter {
  navigate(path: string): unknown;
}

let router: FrameRouter | null = null;
let pending: string | null = null;

export function attachFrameRouter(next: FrameRouter): void {
  router = next;
  if (pending !== null) {
    const path = pending;
    pending = null;
    void router.navigate(path);
  }
}

export function navigateFrame(path: string): void {
  if (router) void router.navigate(path);
  else pending = path;
}

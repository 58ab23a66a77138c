// The built-in adapters word some failures for the user (a sign-in the Soda search needs, a Kuwo
// board service that is not set up); the host passes only those texts on, and the pages show them
// in place of the bare "加载失败". Anything else stays a code for the log.
const USER_FACING_TEXT = /^(?:汽水|酷我榜单)/;

export function userFacingError(error: unknown): string | undefined {
  const message = error instanceof Error ? error.message : '';
  return USER_FACING_TEXT.test(message) ? message : undefined;
}

#!/usr/bin/env bash
# Runs the whole-app tests: a private D-Bus session bus, Xvfb, openbox, and the Vitest e2e suite,
# which starts the real executable through WebKitWebDriver for each test file.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -z "${ULVO_E2E_INNER:-}" ]; then
  export ULVO_E2E_INNER=1
  exec dbus-run-session --config-file="$PWD/tests/e2e/session-bus.conf" -- xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; rm -rf "$runtime"' EXIT

export XDG_RUNTIME_DIR="$runtime"
# Quiet, real-time audio without a sound card; no accessibility bus or desktop portals.
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
export NO_AT_BRIDGE=1
export GTK_USE_PORTAL=0
# No dconf service runs on the private bus: settings the toolkit writes stay in memory instead of
# filling the output with warnings.
export GSETTINGS_BACKEND=memory
# Sandboxed helper processes are not children of the app; keep them from writing a shader cache
# into the test's folders after the app has gone.
export MESA_SHADER_CACHE_DISABLE=true
export ULVO_BINARY="${ULVO_BINARY:-$PWD/build/ulvo-player}"

npx vitest run --config tests/e2e/vitest.config.ts "$@"

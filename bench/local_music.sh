#!/usr/bin/env bash
# A folder of 10,000 generated audio files scanned into the local music library of the real app,
# against a minimal single-threaded TagLib loop over the same files in the same run, and the
# longest time the main window and the host main thread were held meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ULVO_BENCH_INNER:-}" ]; then
  export ULVO_BENCH_INNER=1
  exec dbus-run-session --config-file="$PWD/tests/e2e/session-bus.conf" -- \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
export MESA_SHADER_CACHE_DISABLE=true ULVO_BINARY="${ULVO_BINARY:-$PWD/build/ulvo-player}"
npx vitest run --config bench/local-music/vitest.config.ts --silent=false --reporter=dot 2>&1 | grep -v '^$'

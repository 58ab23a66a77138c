#!/usr/bin/env bash
# A 100,000-song list in the real main window: how long its page takes to show the first rows, and
# the frame times while it is scrolled. Printed against the goals (300 ms to open, 20 ms p95 frame)
# and against a 100-song list and an idle window measured in the same run.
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
npx vitest run --config bench/song-list/vitest.config.ts --silent=false --reporter=dot 2>&1 | grep -v '^$'

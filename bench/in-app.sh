#!/usr/bin/env bash
# Runs one of the benchmarks that drive the real app (bench/<name>/<name>.measure.ts, which says
# what it measures) under its own display, session bus and window manager, the whole-app tests'
# environment. Usage: bench/in-app.sh music-sheet | backup-restore | song-list | audio-start | radio-start |
# local-music | page-pauses | background-page | radio-globe | netease-daily [vitest options, such as -t <case name pattern>]
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?name a benchmark folder under bench/}
[ -f "bench/$name/vitest.config.ts" ] || { echo "no benchmark bench/$name" >&2; exit 2; }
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
shift
npx vitest run --config "bench/$name/vitest.config.ts" --silent=false --reporter=dot "$@" 2>&1 | grep -v '^$'

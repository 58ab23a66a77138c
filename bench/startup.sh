#!/usr/bin/env bash
# Start-up time (process start until the main window's app has rendered) and memory of the whole
# process tree (host, web and network processes) with the three windows loaded. Medians of RUNS
# runs, printed with their ratio to the bare-shell baseline measured for this machine kind
# (see the platform notes: 840 ms to "main JS ready", 296 MB PSS with one shared web process).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ULVO_BENCH_INNER:-}" ]; then
  export ULVO_BENCH_INNER=1
  exec dbus-run-session --config-file="$PWD/tests/e2e/session-bus.conf" -- \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

RUNS=${RUNS:-5}
SETTLE_S=${SETTLE_S:-3}
BASE_READY_MS=840
BASE_PSS_MB=296
binary=$PWD/build/ulvo-player
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 ULVO_REPORT_READY=1

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT

tree_pids() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(pgrep -P "${pids[$i]}" || true); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

memory_kb() { # prints "rss pss" summed over the tree
  local rss=0 pss=0
  for pid in $(tree_pids "$1"); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    read -r r p < <(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} END{print r+0, p+0}' "/proc/$pid/smaps_rollup")
    rss=$((rss + r)); pss=$((pss + p))
  done
  echo "$rss $pss"
}

median() { sort -n | awk '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

ready_list=() rss_list=() pss_list=()
for run in $(seq 1 "$RUNS"); do
  data=$(mktemp -d)
  log=$data/stderr.log
  start=$(date +%s%3N)
  XDG_DATA_HOME=$data/data XDG_CACHE_HOME=$data/cache HOME=$data "$binary" 2>"$log" &
  app=$!
  for _ in $(seq 1 600); do grep -q '^ulvo-ready' "$log" && break; sleep 0.02; done
  ready=$(sed -n 's/^ulvo-ready epochMs=\([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$ready" ] || { echo "run $run: the main window never reported ready" >&2; kill -9 $app; exit 1; }
  sleep "$SETTLE_S"
  read -r rss pss < <(memory_kb $app)
  kill $app; wait $app 2>/dev/null || true
  rm -rf "$data"
  ready_list+=($((ready - start))); rss_list+=($((rss / 1024))); pss_list+=($((pss / 1024)))
  echo "run $run: ready ${ready_list[-1]} ms, RSS ${rss_list[-1]} MB, PSS ${pss_list[-1]} MB"
done

ready_ms=$(printf '%s\n' "${ready_list[@]}" | median)
rss_mb=$(printf '%s\n' "${rss_list[@]}" | median)
pss_mb=$(printf '%s\n' "${pss_list[@]}" | median)
echo "median: ready ${ready_ms} ms (x$(awk -v a="$ready_ms" -v b=$BASE_READY_MS 'BEGIN{printf "%.2f", a/b}') of the bare shell)," \
  "RSS ${rss_mb} MB, PSS ${pss_mb} MB (x$(awk -v a="$pss_mb" -v b=$BASE_PSS_MB 'BEGIN{printf "%.2f", a/b}'))"

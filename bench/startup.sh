#!/usr/bin/env bash
# Start-up time (process start until the main window's frame is drawn: sidebar and top bar up, the
# start-up screen gone) and memory of the whole process tree (host, web and network processes) with
# the three windows loaded. Each run also starts the bare web-view shell (one window whose page only
# posts a message; bench/bare_shell.cpp) and the same shell with the floor page (bench/startup-floor:
# React and React Router drawing a small frame, nothing of the player), and the medians of RUNS runs
# are printed with the ratios of the floor and the player to the bare shell. With BREAKDOWN=1 each
# run also prints when the host and the page reached each start-up stage; both programs note when
# their window asked for its page and when it was served. With SCRIPTS=n the player starts with n
# small source scripts installed, whose workers it starts before its first frame.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${ULVO_BENCH_INNER:-}" ]; then
  export ULVO_BENCH_INNER=1
  exec dbus-run-session --config-file="$PWD/tests/e2e/session-bus.conf" -- \
    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

RUNS=${RUNS:-5}
SETTLE_S=${SETTLE_S:-3}
SCRIPTS=${SCRIPTS:-0}
binary=$PWD/build/ulvo-player
bare=$PWD/build/bench/bare_shell
floor=$PWD/build/bench/startup-floor
[ -x "$bare" ] || { echo "build the baseline first: cmake --build build --target bare_shell" >&2; exit 1; }
npx vite build --config bench/startup-floor/vite.config.ts
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 ULVO_REPORT_READY=1
export MESA_SHADER_CACHE_DISABLE=true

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

# Installs SCRIPTS source scripts the way the player keeps them: one file each in its script folder.
seed_scripts() {
  mkdir -p "$1"
  for i in $(seq 1 "$SCRIPTS"); do
    cat >"$1/bench-$i.js" <<SCRIPT
/*!
 * @name 测试源$i
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.reject(new Error('not in the benchmark')));
send(EVENT_NAMES.inited, { sources: { kw: { name: '测试源$i', type: 'music', actions: ['musicUrl'] } } });
SCRIPT
  done
}

# Starts one program, waits for its ready line and prints "ready_ms rss_mb pss_mb [stage marks]".
measure() {
  local program=$1 argument=${2:-} data log start app ready marks
  data=$(mktemp -d)
  log=$data/stderr.log
  [ "$program" = "$binary" ] && seed_scripts "$data/data/UlvoPlayer/ulvo-player-plugins"
  start=$(date +%s%3N)
  XDG_DATA_HOME=$data/data XDG_CACHE_HOME=$data/cache HOME=$data "$program" ${argument:+"$argument"} 2>"$log" &
  app=$!
  for _ in $(seq 1 600); do grep -q '^ulvo-ready' "$log" && break; sleep 0.02; done
  ready=$(sed -n 's/^ulvo-ready epochMs=\([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$ready" ] || { echo "$program never reported ready" >&2; kill -9 $app; exit 1; }
  marks=$( (sed -n 's/^ulvo-stage \([a-z-]*\) \([0-9]*\)$/\1:\2/p' "$log";
    sed -n 's/^ulvo-ready epochMs=[0-9]* marks=//p' "$log" | tr ',' '\n') | paste -sd, -)
  sleep "$SETTLE_S"
  read -r rss pss < <(memory_kb $app)
  kill $app; wait $app 2>/dev/null || true
  rm -rf "$data" 2>/dev/null || true
  echo "$((ready - start)) $((rss / 1024)) $((pss / 1024)) $(stage_offsets "$start" "$marks")"
}

# "name:epochMs,..." as "name +ms ..." after the process start.
stage_offsets() {
  [ -n "$2" ] || return 0
  tr ',' '\n' <<<"$2" | awk -F: -v s="$1" '{printf "%s +%d ", $1, $2 - s}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }

ready_list=() rss_list=() pss_list=() bare_ready=() bare_pss=() floor_ready=()
for run in $(seq 1 "$RUNS"); do
  read -r b_ready _ b_pss b_marks < <(measure "$bare")
  read -r f_ready _ _ _ < <(measure "$bare" "$floor")
  read -r ready rss pss marks < <(measure "$binary")
  bare_ready+=("$b_ready"); bare_pss+=("$b_pss"); floor_ready+=("$f_ready")
  ready_list+=("$ready"); rss_list+=("$rss"); pss_list+=("$pss")
  echo "run $run: bare shell ${b_ready} ms ${BREAKDOWN:+(${b_marks}) }floor ${f_ready} ms player ${ready} ms," \
    "RSS ${rss} MB, PSS ${pss} MB ${BREAKDOWN:+(${marks})}"
done

ready_ms=$(printf '%s\n' "${ready_list[@]}" | median)
rss_mb=$(printf '%s\n' "${rss_list[@]}" | median)
pss_mb=$(printf '%s\n' "${pss_list[@]}" | median)
base_ms=$(printf '%s\n' "${bare_ready[@]}" | median)
base_pss=$(printf '%s\n' "${bare_pss[@]}" | median)
floor_ms=$(printf '%s\n' "${floor_ready[@]}" | median)
echo "median: bare shell ${base_ms} ms, floor (React and React Router alone) ${floor_ms} ms" \
  "(x$(ratio "$floor_ms" "$base_ms")), player first frame ${ready_ms} ms (x$(ratio "$ready_ms" "$base_ms"));" \
  "player RSS ${rss_mb} MB, PSS ${pss_mb} MB (x$(ratio "$pss_mb" "$base_pss") of the bare shell's ${base_pss} MB)"

#!/usr/bin/env bash
# Start-up benchmark, run on demand (not in CI).
#
# For both shells, and for a bare WebKitGTK window as the baseline, it
# measures in one run of this script:
#   - cold start to page-ready: from starting the zentacut process to its
#     "page ready" log line, in a fresh working folder and home each time;
#   - the backend's resident memory: VmRSS of the zentacut process, sampled
#     when page-ready shows (the web view's own processes are shown apart).
# Desktop mode runs the GTK window on a private Xvfb display; browser mode
# serves the page to headless Chromium, whose first event stream is page-ready.
# The baseline (startup_bare_window, built on demand in the executable's build
# folder) opens a GTK window with a web view on a static page that posts one
# message, and logs "page ready" when it arrives. Figures are printed against
# the goals (page-ready under 1 s, backend under 60 MB, browser mode's own
# memory under 25 MB with no GTK or WebKit mapped, the window within 1.2x of
# the baseline's page-ready), and the desktop window as ratios to the
# baseline measured in the same run.
#
# usage: bench/startup/run.sh [ZENTACUT_EXECUTABLE] [RUNS]
#        (defaults: build/zentacut, 5 runs per mode)
set -euo pipefail

EXE=$(realpath "${1:-build/zentacut}")
RUNS=${2:-5}
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
GOAL_READY_S=1.0
GOAL_RSS_MB=60
GOAL_BROWSER_OWN_MB=25
GOAL_WINDOW_TO_BASELINE=1.2
DEADLINE_S=30

for tool in Xvfb "$CHROMIUM" "$EXE"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

BUILD_DIR=$(dirname "$EXE")
BARE="$BUILD_DIR/bench/startup/startup_bare_window"
cmake --build "$BUILD_DIR" --target startup_bare_window >/dev/null || { echo "cannot build $BARE" >&2; exit 2; }

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
BROWSER_PID=""

cleanup() {
  for pid in "$BROWSER_PID" "$APP_PID" "$XVFB_PID"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

now() { echo "$EPOCHREALTIME"; }

# Seconds between two EPOCHREALTIME stamps, three decimals.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The process's own memory (anonymous pages), without the shared libraries' pages.
anon_kb() { awk '/^Anonymous:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Resident memory of the process's descendants (the web view's processes).
children_rss_kb() {
  local total=0 child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    total=$((total + $(rss_kb "$child") + $(children_rss_kb "$child")))
  done
  echo "$total"
}

# Waits until `file` holds a line matching `pattern`; prints that line's stamp.
wait_for_line() {
  local file=$1 pattern=$2 start
  start=$(now)
  while true; do
    local line
    line=$(grep -m1 -- "$pattern" "$file" 2>/dev/null || true)
    if [[ -n $line ]]; then
      echo "${line%% *}"
      return 0
    fi
    if awk -v a="$start" -v b="$(now)" -v d="$DEADLINE_S" 'BEGIN { exit !(b - a > d) }'; then return 1; fi
    sleep 0.002
  done
}

# Starts PROGRAM ARGS... in a fresh folder with its standard error stamped
# line by line as it is written; sets APP_PID, RUN_DIR and START.
start_program() {
  local program=$1
  shift
  RUN_DIR=$(mktemp -d -p "$WORK")
  mkfifo "$RUN_DIR/stderr.fifo"
  (while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done <"$RUN_DIR/stderr.fifo" >"$RUN_DIR/stderr") &
  START=$(now)
  (cd "$RUN_DIR" && exec env HOME="$RUN_DIR" GSETTINGS_BACKEND=memory "$program" "$@" \
    2>"$RUN_DIR/stderr.fifo" >"$RUN_DIR/stdout") &
  APP_PID=$!
}

start_app() { start_program "$EXE" "$@"; }

# How many of GTK's and WebKit's libraries the process has mapped.
gtk_webkit_maps() { grep -cE 'libgtk-3|libwebkit2gtk|libjavascriptcoregtk' "/proc/$1/maps" 2>/dev/null || true; }

stop_app() {
  for pid in "$BROWSER_PID" "$APP_PID"; do
    if [[ -n $pid ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  BROWSER_PID=""
  APP_PID=""
}

# One measurement: "seconds rss_kb anon_kb web_view_rss_kb serving_seconds
# gtk_webkit_libraries" (serving: when browser mode printed its page address,
# "-" for the windows).
measure_window() {
  start_program "$@"
  local ready
  if ! ready=$(wait_for_line "$RUN_DIR/stderr" "page ready"); then
    echo "no page-ready within ${DEADLINE_S} s" >&2
    sed 's/^/  | /' "$RUN_DIR/stderr" >&2
    stop_app
    return 1
  fi
  echo "$(elapsed "$START" "$ready") $(rss_kb "$APP_PID") $(anon_kb "$APP_PID") $(children_rss_kb "$APP_PID") -" \
    "$(gtk_webkit_maps "$APP_PID")"
  stop_app
}

measure_desktop() { measure_window "$EXE"; }
measure_baseline() { measure_window "$BARE"; }

measure_browser() {
  start_app --browser --port 0
  local url="" deadline=$((SECONDS + DEADLINE_S))
  while [[ -z $url && $SECONDS -lt $deadline ]]; do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$RUN_DIR/stdout" 2>/dev/null || true)
    [[ -n $url ]] || sleep 0.002
  done
  if [[ -z $url ]]; then
    echo "browser mode printed no page address" >&2
    stop_app
    return 1
  fi
  local serving
  serving=$(elapsed "$START" "$(now)")
  "$CHROMIUM" --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$RUN_DIR/chromium" --dump-dom "$url" \
    >/dev/null 2>&1 &
  BROWSER_PID=$!
  local ready
  if ! ready=$(wait_for_line "$RUN_DIR/stderr" "page ready"); then
    echo "no page-ready within ${DEADLINE_S} s" >&2
    sed 's/^/  | /' "$RUN_DIR/stderr" >&2
    stop_app
    return 1
  fi
  echo "$(elapsed "$START" "$ready") $(rss_kb "$APP_PID") $(anon_kb "$APP_PID") 0 $serving $(gtk_webkit_maps "$APP_PID")"
  stop_app
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs one mode RUNS times; prints each run and leaves the medians in MED_*.
run_mode() {
  local mode=$1 measure=$2 i result
  local times=() rss=() own=() web=() maps=0
  for ((i = 1; i <= RUNS; i++)); do
    result=$($measure) || exit 1
    read -r t r a w s g <<<"$result"
    times+=("$t")
    rss+=("$r")
    own+=("$a")
    web+=("$w")
    maps=$((maps > g ? maps : g))
    printf '  %-8s run %d: page-ready %6.3f s, backend RSS %6.1f MB (own %5.1f MB)' "$mode" "$i" "$t" \
      "$(awk -v k="$r" 'BEGIN { print k / 1024 }')" "$(awk -v k="$a" 'BEGIN { print k / 1024 }')"
    if [[ $w != 0 ]]; then printf ', web view processes %6.1f MB' "$(awk -v k="$w" 'BEGIN { print k / 1024 }')"; fi
    if [[ $s != - ]]; then printf ', page served after %5.3f s' "$s"; fi
    printf ', %d GTK/WebKit libraries mapped\n' "$g"
  done
  MED_T=$(printf '%s\n' "${times[@]}" | median)
  MED_RSS=$(printf '%s\n' "${rss[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }')
  MED_OWN=$(printf '%s\n' "${own[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }')
  MED_WEB=$(printf '%s\n' "${web[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }')
  MAX_MAPS=$maps
}

verdict() { awk -v v="$1" -v g="$2" 'BEGIN { printf "%5.2f of goal, %s", v / g, (v < g) ? "met" : "MISSED" }'; }

echo "Zentacut start-up: $EXE, $RUNS runs per mode"

mkdir -p "$WORK/xvfb"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/xvfb/display" 2>"$WORK/xvfb/log" &
XVFB_PID=$!
for ((i = 0; i < 500; i++)); do
  [[ -s $WORK/xvfb/display ]] && break
  sleep 0.01
done
[[ -s $WORK/xvfb/display ]] || { echo "Xvfb did not start" >&2; cat "$WORK/xvfb/log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$WORK/xvfb/display")"

run_mode baseline measure_baseline
BASE_T=$MED_T BASE_RSS=$MED_RSS BASE_OWN=$MED_OWN BASE_WEB=$MED_WEB
run_mode desktop measure_desktop
DESKTOP_T=$MED_T DESKTOP_RSS=$MED_RSS DESKTOP_OWN=$MED_OWN DESKTOP_WEB=$MED_WEB
run_mode browser measure_browser
BROWSER_T=$MED_T BROWSER_RSS=$MED_RSS BROWSER_OWN=$MED_OWN BROWSER_MAPS=$MAX_MAPS

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.2f", a / b }'; }

echo
echo "Medians                page-ready                         backend RSS (own)"
printf '  bare WebKitGTK    %6.3f s                                %6.1f MB (%5.1f MB)  (+%s MB in the web view processes)\n' \
  "$BASE_T" "$BASE_RSS" "$BASE_OWN" "$BASE_WEB"
printf '  desktop (GTK)     %6.3f s  %s     %6.1f MB (%5.1f MB)  %s   (+%s MB in the web view processes)\n' \
  "$DESKTOP_T" "$(verdict "$DESKTOP_T" "$GOAL_READY_S")" "$DESKTOP_RSS" "$DESKTOP_OWN" \
  "$(verdict "$DESKTOP_RSS" "$GOAL_RSS_MB")" "$DESKTOP_WEB"
printf '  browser mode      %6.3f s  %s     %6.1f MB (%5.1f MB)  %s\n' \
  "$BROWSER_T" "$(verdict "$BROWSER_T" "$GOAL_READY_S")" "$BROWSER_RSS" "$BROWSER_OWN" \
  "$(verdict "$BROWSER_RSS" "$GOAL_RSS_MB")"
printf '  desktop / bare     %s  %s                       %s  (own %s)\n' \
  "$(ratio "$DESKTOP_T" "$BASE_T")" \
  "$(awk -v a="$DESKTOP_T" -v b="$BASE_T" -v g="$GOAL_WINDOW_TO_BASELINE" 'BEGIN { print (a / b <= g) ? "met" : "MISSED" }')" \
  "$(ratio "$DESKTOP_RSS" "$BASE_RSS")" "$(ratio "$DESKTOP_OWN" "$BASE_OWN")"
printf '  browser mode: own memory %5.1f MB, %s; GTK/WebKit libraries mapped: %s\n' "$BROWSER_OWN" \
  "$(verdict "$BROWSER_OWN" "$GOAL_BROWSER_OWN_MB")" "$([[ $BROWSER_MAPS == 0 ]] && echo "none, met" || echo "$BROWSER_MAPS, MISSED")"
echo "Goals: page-ready under ${GOAL_READY_S} s and within ${GOAL_WINDOW_TO_BASELINE}x of the bare window," \
  "backend under ${GOAL_RSS_MB} MB resident, browser mode's own memory under ${GOAL_BROWSER_OWN_MB} MB."
echo "RSS counts the shared libraries' resident pages; \"own\" is the process's anonymous memory."
echo "Load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."

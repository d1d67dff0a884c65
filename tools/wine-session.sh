# Sourced by tests/run-tests.sh and bench/run-bench.sh: one fresh Wine prefix
# in a folder of the build, one X screen and one persistent wineserver for a
# whole run. The trap ends them however the run ends; a script that starts a
# process of its own lists its pid in wine_session_pids for the trap.
#
#   wine_session_start FOLDER [fresh]
#     exports WINEPREFIX (FOLDER/prefix), WINEARCH, WINEDEBUG, WINEDLLOVERRIDES
#     and DISPLAY; the logs go to FOLDER. The prefix is always new; with
#     "fresh" the whole folder is.

wine_session_pids=()
wine_session_xvfb=
wine_session_server=

wine_session_cleanup() {
  local pid
  for pid in "${wine_session_pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  [[ -n "$wine_session_xvfb" ]] && kill "$wine_session_xvfb" >/dev/null 2>&1 || true
  [[ -n "$wine_session_server" ]] && kill "$wine_session_server" >/dev/null 2>&1 || true
  wait >/dev/null 2>&1 || true
}

wine_session_start() {
  local folder=$1 fresh=${2:-}
  # A run that was killed may have left its wineserver behind.
  if [[ -d "$folder/prefix" ]]; then WINEPREFIX="$folder/prefix" timeout 30 wineserver -k >/dev/null 2>&1 || true; fi
  if [[ "$fresh" == fresh ]]; then rm -rf "$folder"; else rm -rf "$folder/prefix"; fi
  mkdir -p "$folder"
  export WINEPREFIX=$folder/prefix WINEARCH=win64 WINEDEBUG=-all
  # Keeps Wine from offering to install Mono and Gecko in a dialog.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_session_cleanup EXIT
  trap 'exit 130' INT TERM

  # The X server takes a free display number itself and says which
  # (-displayfd): a number chosen here could be taken by another session
  # starting at the same moment, whose Xvfb then failed silently, so both
  # ran on one screen (each taking the other's focus) until the owner ended
  # and took the screen down under the other.
  local display=
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  wine_session_xvfb=$!
  for _ in $(seq 300); do
    display=$(head -n 1 "$folder/display" 2>/dev/null)
    [[ "$display" =~ ^[0-9]+$ ]] && break
    kill -0 "$wine_session_xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [[ "$display" =~ ^[0-9]+$ && -e /tmp/.X11-unix/X$display ]] || { echo "Xvfb did not start" >&2; cat "$folder/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$display

  echo "Creating the Wine prefix..."
  timeout 300 wineboot -i >"$folder/wineboot.log" 2>&1 </dev/null
  timeout 120 wineserver -w
  wineserver -p >"$folder/wineserver.log" 2>&1 </dev/null &
  wine_session_server=$!
}

#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer
# and runs the whole test suite.
#
# Tests that talk to X11 need a display. When DISPLAY is unset (CI, a plain shell) one private Xvfb server is
# started for the whole run on a free display number and stopped on exit; every test executable reaches it
# through the exported DISPLAY.
# KESTRA_JOBS: build jobs and test executables run at once (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_xvfb EXIT

start_xvfb() {
  local fifo display_number
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  # -displayfd: the server picks a free display number and writes it to fd 3 once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 30 display_number <"$fifo"; then
    rm -f "$fifo"
    echo "run-tests.sh: Xvfb did not start" >&2
    exit 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  echo "run-tests.sh: Xvfb on $DISPLAY"
}

if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
fi

cmake --preset test
jobs="${KESTRA_JOBS:-$(nproc)}"
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

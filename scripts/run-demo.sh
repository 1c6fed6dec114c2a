#!/usr/bin/env bash
# The main job, start to end: installs what is missing, builds the front end and the stand-ins, and runs the
# front end as the TWAIN data source starts it, on the synthetic 16-bit dental radiograph the build makes.
# The stand-in acquisition program delivers the radiograph, the front end shows it in a real window (under
# a private Xvfb when there is no DISPLAY), hands it over as a gray bitmap and closes by itself. Then the
# run log and the path and size of the handed-over bitmap are printed.
#
# Everything the run writes lies in a temporary root (its Windows, temporary, application-data and
# program-data folders and its settings store). It is kept, so that the handed-over bitmap printed at the
# end can be looked at; KESTRA_KEEP_DEMO=0 removes it.
# KESTRA_JOBS: build jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" -j "${KESTRA_JOBS:-$(nproc)}" --target kestra_twain kestra_acquisition_standin \
  kestra_calibration_standin kestra_datasource_standin kestra_demo_radiograph

root="$(mktemp -d "${TMPDIR:-/tmp}/kestra-demo-XXXXXX")"
xvfb_pid=""
finish() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "${KESTRA_KEEP_DEMO:-1}" = 1 ]; then echo "run-demo.sh: the run's files are kept in $root"; else rm -rf "$root"; fi
}
trap finish EXIT

if [ -z "${DISPLAY:-}" ]; then
  fifo="$root/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 30 display_number <"$fifo"; then
    echo "run-demo.sh: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$display_number"
  echo "run-demo.sh: Xvfb on $DISPLAY"
fi

export WINDIR="$root/windows" TMP="$root/temp/" TEMP="$root/temp/" APPDATA="$root/appdata"
export PROGRAMDATA="$root/programdata" ALLUSERSPROFILE="$root/programdata" KESTRA_REGISTRY="$root/registry.ini"
runtime="$WINDIR/Twain_32/KESTRA_Win10_TWAIN/Runtime"
mkdir -p "$runtime" "$TMP" "$APPDATA" "$PROGRAMDATA"
cp "$build/tools/standins/kestra_acquisition_standin" "$runtime/ZEL16KS.exe"
cp "$build/tools/standins/kestra_calibration_standin" "$runtime/ZIRIrovuzavodi.exe"

# The front end hands over by itself one second after the image is shown.
cat >"$KESTRA_REGISTRY" <<'INI'
[HKEY_CURRENT_USER\Software\Feltrix\KESTRA_TWAIN]
"AutoClose"=dword:00000001
INI

export KESTRA_STANDIN_IMAGES="$PWD/$build/tools/standins/radiograph.dcm"
export KESTRA_STANDIN_WAIT_MS=2000
echo "run-demo.sh: the data source starts the front end"
status=0
"$build/tools/standins/kestra_datasource_standin" --handoff "Scan_0001.bmp" -- "$build/app/kestra_twain" || status=$?

echo
echo "---- run log ----"
cat "$PROGRAMDATA"/ZEL_KESTRA_Twain/LOGs/*.LOG | tr -d '\r'
echo "-----------------"
handoff="$APPDATA/Scan_0001.bmp"
if [ -f "$handoff" ]; then
  echo "handed over: $handoff ($(stat -c %s "$handoff") bytes)"
else
  echo "handed over: nothing ($handoff was not written)"
  status=1
fi
exit "$status"

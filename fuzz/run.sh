#!/usr/bin/env bash
# Runs one fuzz target of the fuzz build on its working corpus (fuzz/corpus-work/<target>, made by
# make_seeds.py and codec_seeds), two processes at a time, each input capped in memory and time.
#   fuzz/run.sh <target> [seconds] [more libFuzzer options]
# Findings land in fuzz/corpus-work/findings-<target>/ (crash-*, leak-*, timeout-*, oom-*); the run goes on
# after one. BUILD overrides the build folder (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: fuzz/run.sh <target> [seconds] [libFuzzer options]}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
build=${BUILD:-build/fuzz}
binary=$build/fuzz/${target}_fuzzer
[ -x "$binary" ] || { echo "run.sh: $binary missing (cmake --preset fuzz && cmake --build --preset fuzz)" >&2; exit 2; }

case "$target" in
  dataset) max_len=65536 ;;
  codec | image) max_len=131072 ;;
  definitions) max_len=8192 ;;
  tiff | jpeg) max_len=65536 ;;
  ppm | bitmap) max_len=16384 ;;
  video) max_len=65536 ;;
  *) max_len=4096 ;;
esac

corpus=fuzz/corpus-work/$target
findings=fuzz/corpus-work/findings-$target
mkdir -p "$corpus" "$findings"
exec "$binary" "$corpus" \
  -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -max_len="$max_len" \
  -malloc_limit_mb=512 -rss_limit_mb=2560 -timeout=20 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@"

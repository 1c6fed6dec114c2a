#!/usr/bin/env bash
# Checks with nm that the toolkit's libraries link one way: no library of the release build needs a
# symbol that only a library above it in the layer table defines. Run after the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"

# Lowest first: the order of the layer table in README.md.
layers=(
  Source/platform/rtl/libkestra_rtl.a
  Source/platform/db/libkestra_db.a
  Source/platform/graphics/libkestra_graphics.a
  Source/platform/ui/libkestra_ui.a
  Source/platform/os/libkestra_os.a
  Source/data/dict/libkestra_data_dict.a
  Source/data/elements/libkestra_data_elements.a
  Source/data/stream/libkestra_data_stream.a
  Source/data/datasets/libkestra_data_datasets.a
  Source/imaging/codecs/libkestra_imaging_codecs.a
  Source/imaging/pixel/libkestra_imaging_pixel.a
  Source/imaging/render/libkestra_imaging_render.a
  Source/imaging/encode/libkestra_imaging_encode.a
  Source/imaging/registration/libkestra_imaging_registration.a
  Source/imaging/formats/libkestra_imaging_formats.a
  Source/imaging/annotations/libkestra_imaging_annotations.a
  Source/imaging/views/libkestra_imaging_views.a
  Source/client/definitions/libkestra_client_definitions.a
  Source/client/protocol/libkestra_client_protocol.a
  Source/client/tables/libkestra_client_tables.a
  Source/client/cache/libkestra_client_cache.a
  Source/client/dialogs/libkestra_client_dialogs.a
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
present=()
for lib in "${layers[@]}"; do
  [ -f "$build/$lib" ] || continue
  present+=("$lib")
  name="$(basename "$lib" .a)"
  nm --defined-only "$build/$lib" 2>/dev/null | awk 'NF == 3 && $2 != "U" { print $3 }' | sort -u >"$work/$name.defined"
  nm --undefined-only "$build/$lib" 2>/dev/null | awk '{ print $NF }' | sort -u >"$work/$name.undefined"
done

status=0
for ((i = 0; i < ${#present[@]}; i++)); do
  low="$(basename "${present[i]}" .a)"
  # What this library and the ones below it define.
  cat "$work/$low.defined" >>"$work/below"
  sort -u -o "$work/below" "$work/below"
  for ((j = i + 1; j < ${#present[@]}; j++)); do
    high="$(basename "${present[j]}" .a)"
    comm -12 "$work/$low.undefined" "$work/$high.defined" | comm -23 - "$work/below" >"$work/up" || true
    if [ -s "$work/up" ]; then
      status=1
      echo "check-layers.sh: $low needs $(wc -l <"$work/up") symbol(s) of $high, which is above it:" >&2
      c++filt <"$work/up" | head -n 5 | sed 's/^/  /' >&2
    fi
  done
done
[ "$status" -eq 0 ] && echo "check-layers.sh: ${#present[@]} libraries, each needs only itself and those below it"
exit "$status"

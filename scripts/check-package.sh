#!/usr/bin/env bash
# Checks the toolkit as an installed CMake package: installs the release build (cmake --preset release
# first) into a temporary prefix, builds examples/decode_render against it with find_package(Kestra) and
# runs it on CT_small.dcm of the pydicom corpus; a 128 x 128 32-bit BMP with a picture in it must come out.
# Then builds examples/overlay_text, which links the pipeline's libraries one by one in layer order (each
# once, no link group), and checks that its texts and rulers changed the same picture. Then checks that each
# name has one definition: no class is defined in two installed headers, no strong symbol in two installed
# libraries (nm), and examples/link_everything, which links every kestra:: target at once, shows a file in
# the multi-viewer, copies it through the clipboard and catches the codec's and the file format's JPEG
# errors each as its own class. Classes in the sources are checked the same way (scripts/check-definitions.py).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
corpus="${KESTRA_CORPUS:-/usr/lib/python3/dist-packages/pydicom/data/test_files}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check-package.sh: no release build in $build (cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
if [ ! -f "$corpus/CT_small.dcm" ]; then
  echo "check-package.sh: $corpus/CT_small.dcm not found (python3-pydicom)" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S examples/decode_render -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build"
"$work/build/decode_render" "$corpus/CT_small.dcm" "$work/ct.bmp"

cmake -S examples/overlay_text -B "$work/overlay" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/overlay"
link="$(ninja -C "$work/overlay" -t commands overlay_text | tail -n 1)"
if grep -q -- '--start-group' <<<"$link"; then
  echo "check-package.sh: overlay_text was linked with a link group" >&2
  exit 1
fi
repeated="$(tr ' ' '\n' <<<"$link" | grep -o 'libkestra_[a-z_]*\.a$' | sort | uniq -d)"
if [ -n "$repeated" ]; then
  echo "check-package.sh: overlay_text names a library more than once on its link line: $repeated" >&2
  exit 1
fi
"$work/overlay/overlay_text" "$corpus/CT_small.dcm" "$work/overlay.bmp"

# One definition per name. Two headers that define one class (outside any class or function, in the same
# namespace) break any program that includes both, and a program that includes each in another file
# silently gets one of the two; two libraries that define one strong symbol break the link of a program
# that needs both.
python3 scripts/check-definitions.py headers "$work/prefix/include/kestra"
# The same for the sources of the libraries and the program: a class in two .cpp files is not seen in the
# headers, and its weak symbols pass nm.
python3 scripts/check-definitions.py sources Source app

libs=("$work"/prefix/lib*/libkestra_*.a)
if [ ! -f "${libs[0]}" ]; then
  echo "check-package.sh: no libkestra_*.a installed" >&2
  exit 1
fi
# Strong definitions (code, data, read-only data, bss); weak and unique ones (inline functions, templates,
# vtables of classes without a key function) may be repeated.
for lib in "${libs[@]}"; do
  nm --defined-only "$lib" 2>/dev/null | awk -v lib="$(basename "$lib")" 'NF == 3 && $2 ~ /^[TDBRGS]$/ { print $3, lib }'
done | sort -u | awk '{ count[$1]++; where[$1] = where[$1] " " $2 } END { for (s in count) if (count[s] > 1) print s where[s] }' \
  >"$work/strong-twice"
if [ -s "$work/strong-twice" ]; then
  echo "check-package.sh: $(wc -l <"$work/strong-twice") symbol(s) defined in more than one library:" >&2
  while read -r symbol where; do echo "  $(c++filt "$symbol"): $where" >&2; done <"$work/strong-twice"
  exit 1
fi
echo "check-package.sh: ${#libs[@]} libraries, no strong symbol defined in two of them"

cmake -S examples/link_everything -B "$work/everything" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/everything"
"$work/everything/link_everything" "$corpus/CT_small.dcm"
echo "check-package.sh: a program linking every kestra:: target at once shows, copies and fails as it should"

python3 - "$work/ct.bmp" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
magic, size, offset = data[:2], struct.unpack_from("<I", data, 2)[0], struct.unpack_from("<I", data, 10)[0]
width, height, planes, bits = struct.unpack_from("<iiHH", data, 18)
problems = []
if magic != b"BM": problems.append(f"magic {magic!r}")
if (width, height, bits) != (128, 128, 32): problems.append(f"{width}x{height}x{bits}, expected 128x128x32")
if size != len(data) or len(data) != offset + 4 * width * abs(height): problems.append(f"size {size}, file {len(data)}")
if len(set(data[offset:])) < 16: problems.append("the picture is (nearly) blank")
if problems:
    sys.exit("check-package.sh: " + "; ".join(problems))
print(f"check-package.sh: {width}x{height} BMP rendered by a program built against the installed package")
PY

python3 - "$work/ct.bmp" "$work/overlay.bmp" <<'PY'
import struct, sys
plain, overlay = (open(name, "rb").read() for name in sys.argv[1:])
offset = struct.unpack_from("<I", plain, 10)[0]
if len(plain) != len(overlay):
    sys.exit(f"check-package.sh: overlay picture has {len(overlay)} bytes, the plain one {len(plain)}")
changed = sum(1 for i in range(offset, len(plain), 4) if plain[i:i + 4] != overlay[i:i + 4])
if changed < 20:
    sys.exit(f"check-package.sh: the overlay changed only {changed} pixels")
print(f"check-package.sh: the overlay program (pipeline libraries linked in layer order) drew {changed} pixels")
PY

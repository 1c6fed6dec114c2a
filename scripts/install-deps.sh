#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again. Run as root on Debian 12.
#   --fuzz   also install clang and its sanitizer runtime for the fuzz targets
#   --bench  also install hyperfine for bench/compare_peers.sh and OpenCV's image processing for filter_bench
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # codecs
  libgdcm-dev libopenjp2-7-dev libjpeg62-turbo-dev libtiff-dev
  # video: AVI files and the video element, read through FFmpeg
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # drawing; pictures on the desktop's clipboard as PNG
  libfreetype-dev fonts-dejavu-core libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real-file corpus and peer toolkits used as test oracles
  python3-pydicom python3-numpy dcmtk libgdcm-tools
  # raster files written by other programs, read by the format tests
  imagemagick libtiff-tools netpbm
  # video clips made by the tests
  ffmpeg
  # X11: windows of the window layer and of other programs, and the X server and tools the tests use
  libx11-dev libxext-dev xvfb xauth xdotool x11-utils x11-apps
)

for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --bench) packages+=(hyperfine libopencv-imgproc-dev) ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps.sh: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"

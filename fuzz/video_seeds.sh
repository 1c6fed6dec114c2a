#!/usr/bin/env bash
# Seeds of the video target: three small clips (24 x 16, three frames) made by the ffmpeg program, the
# codecs a dental camera's AVI may hold: uncompressed BGR24, Motion-JPEG and MPEG-4.
#   fuzz/video_seeds.sh [folder]        (default fuzz/corpus-work/video)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-fuzz/corpus-work/video}
mkdir -p "$out"
make_clip() {
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=24x16:rate=5 -frames:v 3 "$@"
}
make_clip -c:v rawvideo -pix_fmt bgr24 -y "$out/raw-bgr24.avi"
make_clip -c:v mjpeg -q:v 5 -y "$out/mjpeg.avi"
make_clip -c:v mpeg4 -q:v 5 -g 2 -y "$out/mpeg4.avi"
ls -l "$out"

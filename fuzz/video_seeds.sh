#!/usr/bin/env bash
# Seeds of the video target: small clips (24 x 16) made by the ffmpeg program, the codecs a dental camera's
# AVI may hold (uncompressed BGR24, Motion-JPEG and MPEG-4, three frames each), AVI clips with B-frames
# (H.264 with a dropped frame, MPEG-4, H.264 with several groups of pictures), an MPEG transport stream, and
# H.264 with B-frames copied from the middle of a group of pictures with its leading packets into Matroska and
# AVI.
#   fuzz/video_seeds.sh [folder]        (default fuzz/corpus-work/video)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-fuzz/corpus-work/video}
mkdir -p "$out"
make_clip() {  # frames, then the codec's and the output's arguments
  local frames=$1
  shift
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=24x16:rate=5 -frames:v "$frames" "$@"
}
make_clip 3 -c:v rawvideo -pix_fmt bgr24 -y "$out/raw-bgr24.avi"
make_clip 3 -c:v mjpeg -q:v 5 -y "$out/mjpeg.avi"
make_clip 3 -c:v mpeg4 -q:v 5 -g 2 -y "$out/mpeg4.avi"
make_clip 8 -c:v libx264 -preset ultrafast -bf 2 -g 4 -vf "setpts=N+gte(N\,5)" -fps_mode passthrough \
  -y "$out/h264-b-frames-dropped-frame.avi"
make_clip 8 -c:v mpeg4 -q:v 5 -bf 2 -g 4 -y "$out/mpeg4-b-frames.avi"
make_clip 8 -c:v mpeg2video -q:v 5 -g 4 -f mpegts -y "$out/mpeg2.ts"
make_clip 16 -c:v libx264 -preset ultrafast -bf 2 -g 5 -y "$out/h264-b-frames-groups.avi"
make_clip 20 -c:v libx264 -preset ultrafast -bf 2 -g 8 -y "$out/h264-b-frames-source.mp4"
for container in mkv avi; do
  ffmpeg -nostdin -loglevel error -i "$out/h264-b-frames-source.mp4" -ss 0.6 -copyinkf -c copy \
    -y "$out/h264-b-frames-cut-in-a-group.$container"
done
rm "$out/h264-b-frames-source.mp4"
ls -l "$out"

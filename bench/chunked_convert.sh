#!/usr/bin/env bash
# One film in chunks against the same film in one piece, alternated by
# hyperfine: hevc and av1, the unsplit conversion on 3 cores and on 12,
# the chunked one (4 chunk slots) on 12; then size, PSNR and SSIM of each
# against the source, and the decoder's buffer model at the joins of a
# rate-capped (web) conversion. Needs 12 cores for the core masks.
#   bash bench/chunked_convert.sh [BUILD_DIR] [SECONDS] [SIZE] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/picture_score.sh"
build=$(realpath "${1:-build}")
seconds=${2:-600}
size=${3:-1920x1080}
rounds=${4:-1}
vexa="$build/cli/vexa"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=24000/1001:d=$seconds" \
  -f lavfi -i "sine=d=$seconds" -c:v libx264 -preset veryfast -crf 18 -g 96 -c:a aac \
  "$work/film.mp4"
# Noise keeps a rate cap busy, so the buffer model is tested where it binds.
ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "testsrc2=s=1280x720:r=25:d=40,noise=alls=30:allf=t" -c:v mpeg4 -q:v 2 -g 50 \
  "$work/noisy.mp4"

for to in hevc av1; do
  mkdir -p "$work/$to-whole" "$work/$to-chunked"
  whole="$vexa -q convert $work/film.mp4 --to $to -o $work/$to-whole --overwrite"
  chunked="$vexa -q convert $work/film.mp4 --to $to -o $work/$to-chunked --overwrite --chunks 4 --jobs 4"
  hyperfine --runs "$rounds" --style basic --export-markdown "$work/$to.md" \
    -n "$to unsplit, 3 cores" "taskset -c 0-2 $whole" \
    -n "$to chunked, 12 cores" "taskset -c 0-11 $chunked" \
    -n "$to unsplit, 12 cores" "taskset -c 0-11 $whole"
  cat "$work/$to.md"
  for kind in whole chunked; do
    out="$work/$to-$kind/film.mp4"
    score=$(picture_score "$out" "$work/film.mp4")
    echo "$to $kind: $(stat -c %s "$out") bytes, $score"
  done
done

# The decoder's buffer (12 Mbit filled at 6 Mbit/s, 90 % full at the start)
# after each frame of the web conversion: its lowest fill, unsplit and chunked.
mkdir -p "$work/web-whole" "$work/web-chunked"
"$vexa" -q convert "$work/noisy.mp4" --to web -o "$work/web-whole" >/dev/null
"$vexa" -q convert "$work/noisy.mp4" --to web -o "$work/web-chunked" --chunks 8 --jobs 4 >/dev/null
for kind in whole chunked; do
  ffprobe -v error -select_streams v:0 -show_entries packet=dts_time,size -of csv=p=0 \
    "$work/web-$kind/noisy.mp4" | sort -t, -k1 -g |
    awk -F, -v kind="$kind" 'BEGIN { size = 12e6; rate = 6e6; fill = 0.9 * size; low = fill }
      NR == 1 { last = $1 }
      { fill += ($1 - last) * rate; if (fill > size) fill = size; last = $1
        fill -= $2 * 8; if (fill < low) low = fill }
      END { printf "web %s: lowest buffer fill %.2f of 12 Mbit%s\n", kind, low / 1e6,
            low < 0 ? " (underflow)" : "" }'
done

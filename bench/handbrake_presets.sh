#!/usr/bin/env bash
# The web, hevc and av1 destinations against HandBrakeCLI's "Fast 1080p30"
# and "H.265 MKV 1080p30" presets on the same generated 1080p source: the
# output's size, its PSNR and SSIM against the source, and the encode time.
# The five commands take turns in each round (hyperfine, one run each), so
# all of them see the same machine state; times are medians over the rounds.
# Prints a Markdown table (and writes it to $OUT when set).
#
#   bash bench/handbrake_presets.sh            # after scripts/setup
#   ROUNDS=5 SECONDS_OF_SOURCE=10 OUT=table.md bash bench/handbrake_presets.sh
#
# HandBrakeCLI is the Debian package handbrake-cli (not part of scripts/setup).
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-3}
SECONDS_OF_SOURCE=${SECONDS_OF_SOURCE:-5}
VEXA=$(realpath "${VEXA:-build/cli/vexa}")
for tool in hyperfine ffmpeg HandBrakeCLI "$VEXA"; do
  command -v "$tool" >/dev/null ||
    { echo "handbrake_presets.sh: $tool is missing (HandBrakeCLI: apt-get install handbrake-cli)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/source.mkv
out=$work/out
mkdir -p "$out"

# A zoom into the Mandelbrot set (fine detail everywhere) blended with the
# moving test picture (motion and sharp edges); kept near-lossless, so the
# source is not the limit.
echo "handbrake_presets.sh: making a ${SECONDS_OF_SOURCE} s 1920x1080 source" >&2
ffmpeg -v error -nostdin -y \
  -f lavfi -i "mandelbrot=size=1920x1080:rate=30,trim=duration=$SECONDS_OF_SOURCE" \
  -f lavfi -i "testsrc2=size=1920x1080:rate=30:d=$SECONDS_OF_SOURCE" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$SECONDS_OF_SOURCE" \
  -filter_complex "[0:v][1:v]blend=all_mode=average,format=yuv420p[v]" -map "[v]" -map 2:a \
  -c:v libx264 -preset ultrafast -crf 6 -c:a flac -ac 2 "$src"

# name|command, in the order of the table.
encoders=(
  "vexa web|$VEXA convert -q $src --to web -o $out --name web --overwrite"
  "vexa hevc|$VEXA convert -q $src --to hevc -o $out --name hevc --overwrite"
  "vexa av1|$VEXA convert -q $src --to av1 -o $out --name av1 --overwrite"
  "vexa hevc --quality high|$VEXA convert -q $src --to hevc --quality high -o $out --name hevc-high --overwrite"
  "HandBrakeCLI Fast 1080p30|HandBrakeCLI --preset 'Fast 1080p30' -i $src -o $out/hb-fast.mp4 >/dev/null 2>&1"
  "HandBrakeCLI H.265 MKV 1080p30|HandBrakeCLI --preset 'H.265 MKV 1080p30' -i $src -o $out/hb-h265.mkv >/dev/null 2>&1"
)
outputs=("$out/web.mp4" "$out/hevc.mp4" "$out/av1.mp4" "$out/hevc-high.mp4" "$out/hb-fast.mp4"
  "$out/hb-h265.mkv")

hyperfine_args=()
for entry in "${encoders[@]}"; do
  hyperfine_args+=(-n "${entry%%|*}" "${entry#*|}")
done
for round in $(seq "$ROUNDS"); do
  echo "handbrake_presets.sh: round $round of $ROUNDS" >&2
  hyperfine --style none --runs 1 --export-csv "$work/round$round.csv" "${hyperfine_args[@]}" >/dev/null
done

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# "PSNR SSIM" of FILE's video against the source. Frames are paired by
# their number, not their time: the source's Matroska times are rounded to
# the millisecond, so by time every third frame of an MP4 output would meet
# the source's frame before. Both are read as 10-bit (lossless for 8-bit),
# so that a 10-bit output is not rounded to 8 bits before it is judged.
fidelity() {
  ffmpeg -nostdin -i "$1" -i "$src" -lavfi "
    [0:v]settb=1/30,setpts=N,format=yuv420p10le,split[a1][a2];
    [1:v]settb=1/30,setpts=N,format=yuv420p10le,split[b1][b2];
    [a1][b1]psnr; [a2][b2]ssim" -f null - 2>&1 |
    awk '/PSNR/ {for (i = 1; i <= NF; i++) if ($i ~ /^average:/) {sub("average:", "", $i); p = $i}}
      /SSIM/ {for (i = 1; i <= NF; i++) if ($i ~ /^All:/) {sub("All:", "", $i); s = $i}}
      END {printf "%.2f %.4f", p, s}'
}

# "codec WxH pixel-format, N frames" of FILE's video.
picture() {
  ffprobe -v error -select_streams v:0 -count_frames \
    -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 "$1" |
    awk -F, '{printf "%s %sx%s %s, %s frames", $1, $2, $3, $4, $5}'
}

{
  echo "| encoder | video | size | kbit/s | PSNR | SSIM | encode time |"
  echo "|---|---|---|---|---|---|---|"
  for i in "${!encoders[@]}"; do
    name=${encoders[$i]%%|*}
    file=${outputs[$i]}
    time=$(for csv in "$work"/round*.csv; do
      awk -F, -v n="$name" '$1 == n {print $2}' "$csv"
    done | median)
    bytes=$(stat -c %s "$file")
    read -r psnr ssim <<<"$(fidelity "$file")"
    printf '| %s | %s | %.2f MB | %.0f | %s dB | %s | %.1f s |\n' "$name" "$(picture "$file")" \
      "$(awk -v b="$bytes" 'BEGIN {print b / 1e6}')" \
      "$(awk -v b="$bytes" -v s="$SECONDS_OF_SOURCE" 'BEGIN {print b * 8 / s / 1000}')" \
      "$psnr" "$ssim" "$time"
  done
  echo
  echo "Source: ${SECONDS_OF_SOURCE} s of 1920x1080 at 30 frames/s (lavfi mandelbrot blended with testsrc2)," \
    "near-lossless H.264, FLAC stereo. $(nproc) cores," \
    "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end; ROUNDS=$ROUNDS;" \
    "$(ffmpeg -version | head -1 | cut -d' ' -f1-3), $(HandBrakeCLI --version 2>/dev/null | head -1)," \
    "$(hyperfine --version)."
} | tee ${OUT:+"$OUT"}

#!/usr/bin/env bash
# Cuts and sizes against ffmpeg:
#  - a frame-exact cut of 30 s from a 10-minute 1080p H.264 film (keyframes
#    every 2 s): vexa's smart cut against ffmpeg's keyframe cut (-ss, -c
#    copy), against a full re-encode of the 30 s, and against the floor of
#    any frame-exact cut that copies: ffmpeg encoding only the frames before
#    the first keyframe, with vexa's settings, from the same seek (the first
#    command `vexa match --args` prints);
#  - --target-size in two passes against ffmpeg's own two passes at the
#    video rate vexa chose, with the size, PSNR and SSIM of both.
# The commands of each table take turns, round after round (one hyperfine
# run of each per round), so that a change of the machine's load falls on
# all of them; the medians and the median of the per-round ratios to the
# second command are printed.
#   bash bench/cut_and_size.sh [BUILD_DIR] [ROUNDS]
#   FILM=/tmp/film.mp4 bash bench/cut_and_size.sh   # keeps the film between runs
set -euo pipefail
. "$(dirname "$0")/picture_score.sh"
build=$(realpath "${1:-build}")
rounds=${2:-5}
vexa="$build/cli/vexa"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in hyperfine ffmpeg ffprobe "$vexa"; do
  command -v "$tool" >/dev/null || { echo "cut_and_size.sh: $tool is missing: run scripts/setup" >&2; exit 1; }
done

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs the commands of names[] and commands[] in turns, one run of each per
# round, and prints their medians and the median of their per-round ratios
# to the second command (the peer), as a Markdown table.
alternate() {
  local peer=$1 round i name mean
  local -A times=()
  echo "load average before: $(load)"
  for round in $(seq "$rounds"); do
    local args=()
    for i in "${!names[@]}"; do args+=(-n "$i" "${commands[$i]}"); done
    hyperfine --style none --runs 1 --export-csv "$work/round.csv" "${args[@]}" >/dev/null
    while IFS=, read -r name mean _; do
      [ "$name" = command ] || times[$name]+="$mean "
    done <"$work/round.csv"
  done
  echo "load average after: $(load)"
  local base mine ratio
  read -ra base <<<"${times[1]}"
  echo "| command | median time | to $peer |"
  echo "|---|---|---|"
  for i in "${!names[@]}"; do
    read -ra mine <<<"${times[$i]}"
    ratio=$(for round in "${!mine[@]}"; do awk -v a="${mine[$round]}" -v b="${base[$round]}" 'BEGIN {print a / b}'; done | median)
    printf '| %s | %.3f s | %.2f |\n' "${names[$i]}" "$(printf '%s\n' "${mine[@]}" | median)" "$ratio"
  done
}

# FILM: a film made by the same recipe before, to save its few minutes.
film=${FILM:-$work/film.mp4}
# The film is kept only where FILM names it.
if [ ! -s "$film" ]; then
  echo "cut_and_size.sh: making a 10-minute 1080p film" >&2
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=25:d=600" \
    -f lavfi -i "sine=d=600" -c:v libx264 -preset veryfast -crf 20 -g 50 -sc_threshold 0 \
    -c:a aac "$film"
fi

# The clip starts between keyframes (every 2 s): 1.5 s are encoded again.
start=300.5
length=30
mkdir -p "$work/smart" "$work/head"
# The head piece as vexa writes it, into a folder of its own.
head_piece=$(cd "$work/head" && "$vexa" match "$film" --to mkv --start $start --limit $length --args | head -1)
names=("vexa smart cut" "ffmpeg keyframe cut" "ffmpeg re-encode" "floor: the head frames alone")
commands=(
  "$vexa -q convert $film --to mkv --start $start --limit $length -o $work/smart --overwrite"
  "ffmpeg -v error -nostdin -y -ss $start -i $film -t $length -map 0 -c copy $work/keyframe.mkv"
  "ffmpeg -v error -nostdin -y -ss $start -i $film -t $length -map 0 -c:v libx264 -preset veryfast -crf 20 -c:a copy $work/reencode.mkv"
  "cd $work/head && ${head_piece/ffmpeg -copyts/ffmpeg -v error -nostdin -copyts}"
)
alternate "the keyframe cut"
for f in "$work/smart/$(basename "${film%.*}").mkv" "$work/keyframe.mkv" "$work/reencode.mkv"; do
  frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$f")
  echo "$(basename "$f"): $frames frames ($((length * 25)) asked)"
done

# Two passes at one rate: vexa's --target-size, and ffmpeg's two passes at
# the video rate vexa's plan names (-b:0), the audio copied by both.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=1280x720:r=25:d=60" \
  -f lavfi -i "sine=d=60" -c:v libx264 -preset veryfast -crf 16 -c:a aac "$work/clip.mp4"
size=12M
mkdir -p "$work/sized"
rate=$("$vexa" match "$work/clip.mp4" --to mp4 --target-size $size --args | tail -1 | grep -o -- '-b:0 [0-9]*' | cut -d' ' -f2)
peer="cd $work && ffmpeg -v error -nostdin -y -i clip.mp4 -map 0:v -c:v libx264 -preset veryfast -b:v $rate -pass 1 -an -f null /dev/null && ffmpeg -v error -nostdin -y -i clip.mp4 -map 0:v -map 0:a -c:v libx264 -preset veryfast -b:v $rate -pass 2 -c:a copy -movflags faststart peer.mp4"
names=("vexa --target-size $size" "ffmpeg two passes at $rate bit/s")
commands=("$vexa -q convert $work/clip.mp4 --to mp4 --target-size $size -o $work/sized --overwrite" "$peer")
alternate "ffmpeg's two passes"
for f in "$work/sized/clip.mp4" "$work/peer.mp4"; do
  score=$(picture_score "$f" "$work/clip.mp4")
  echo "$(basename "$(dirname "$f")")/$(basename "$f"): $(stat -c %s "$f") bytes, $score"
done

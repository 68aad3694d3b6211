#!/usr/bin/env bash
# Cuts and sizes against ffmpeg, alternated round by round by hyperfine:
#  - a frame-exact cut of 30 s from a 10-minute 1080p H.264 film (keyframes
#    every 2 s), vexa's smart cut against ffmpeg's keyframe cut (-ss, -c
#    copy) and against a full re-encode of the 30 s;
#  - --target-size in two passes against ffmpeg's own two passes at the
#    video rate vexa chose, with the size, PSNR and SSIM of both.
#   bash bench/cut_and_size.sh [BUILD_DIR] [ROUNDS]
#   FILM=/tmp/film.mp4 bash bench/cut_and_size.sh   # keeps the film between runs
set -euo pipefail
. "$(dirname "$0")/picture_score.sh"
build=$(realpath "${1:-build}")
rounds=${2:-3}
vexa="$build/cli/vexa"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in hyperfine ffmpeg "$vexa"; do
  command -v "$tool" >/dev/null || { echo "cut_and_size.sh: $tool is missing: run scripts/setup" >&2; exit 1; }
done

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
mkdir -p "$work/smart"
hyperfine --runs "$rounds" --style basic --export-markdown "$work/cut.md" \
  -n "vexa smart cut" "$vexa -q convert $film --to mkv --start $start --limit $length -o $work/smart --overwrite" \
  -n "ffmpeg keyframe cut" "ffmpeg -v error -nostdin -y -ss $start -i $film -t $length -map 0 -c copy $work/keyframe.mkv" \
  -n "ffmpeg re-encode" "ffmpeg -v error -nostdin -y -ss $start -i $film -t $length -map 0 -c:v libx264 -preset veryfast -crf 20 -c:a copy $work/reencode.mkv"
cat "$work/cut.md"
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
hyperfine --runs "$rounds" --style basic --export-markdown "$work/size.md" \
  -n "vexa --target-size $size" "$vexa -q convert $work/clip.mp4 --to mp4 --target-size $size -o $work/sized --overwrite" \
  -n "ffmpeg two passes at $rate bit/s" "$peer"
cat "$work/size.md"
for f in "$work/sized/clip.mp4" "$work/peer.mp4"; do
  score=$(picture_score "$f" "$work/clip.mp4")
  echo "$(basename "$(dirname "$f")")/$(basename "$f"): $(stat -c %s "$f") bytes, $score"
done

#!/usr/bin/env bash
# Thumbnails of a long file: vexa against the ffmpeg line a user would type
# for the same image, the two commands taking turns in one hyperfine run.
# The source is made with ffmpeg's lavfi generators, a keyframe every 10 s
# as encoders commonly place them, so a seek has frames to decode after the
# keyframe it lands on.
#
#   bash bench/thumbnail.sh                       # after scripts/setup
#   SECONDS_LONG=600 SIZE=1920x1080 RUNS=10 bash bench/thumbnail.sh
#
# Prints a Markdown table: each row's ratio is vexa's mean over the peer's.
set -euo pipefail
cd "$(dirname "$0")/.."

LENGTH=${SECONDS_LONG:-300}
SIZE=${SIZE:-1280x720}
RUNS=${RUNS:-5}
VEXA=$(realpath "${VEXA:-build/cli/vexa}")
for tool in hyperfine ffmpeg "$VEXA"; do
  command -v "$tool" >/dev/null || { echo "thumbnail.sh: $tool is missing: run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
film=$work/film.mp4
echo "thumbnail.sh: making $LENGTH s of $SIZE" >&2
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$SIZE:rate=25:d=$LENGTH" \
  -f lavfi -i "sine=frequency=440:d=$LENGTH" -c:v libx264 -preset ultrafast -g 250 \
  -c:a aac "$film"
at=$((LENGTH / 3 + 7))  # between two keyframes

# Adds a row: MEASURE, PEER-NAME, VEXA-COMMAND, PEER-COMMAND.
rows=()
row() {
  hyperfine --style none --warmup 1 --runs "$RUNS" --export-csv "$work/r.csv" \
    -n vexa "$3" -n peer "$4" >/dev/null
  local v p
  v=$(awk -F, '$1 == "vexa" {print $2}' "$work/r.csv")
  p=$(awk -F, '$1 == "peer" {print $2}' "$work/r.csv")
  rows+=("$(awk -v m="$1" -v n="$2" -v a="$v" -v b="$p" \
    'BEGIN {printf "| %s | %s | %.3f s | %.3f s | %.2f |", m, n, a, b, a / b}')")
  echo "thumbnail.sh: $1: $(awk -v a="$v" -v b="$p" 'BEGIN {print a / b}')" >&2
}

row "one frame at $at s" "\`ffmpeg -ss $at -i FILE -frames:v 1\`" \
  "$VEXA thumbnail $film -o $work/v.jpg --overwrite --time $at" \
  "ffmpeg -v error -nostdin -y -ss $at -i $film -frames:v 1 $work/p.jpg"
row "one frame at $at s" "\`ffmpeg -i FILE -ss $at -frames:v 1\` (seek after the input)" \
  "$VEXA thumbnail $film -o $work/v.jpg --overwrite --time $at" \
  "ffmpeg -v error -nostdin -y -i $film -ss $at -frames:v 1 $work/p.jpg"
# The sheet against what a script would do without it: one ffmpeg run per
# frame at the same times, then one to tile them.
frames=16
step=$(awk -v d="$LENGTH" -v n=$frames 'BEGIN {print d / n}')
loop="for k in \$(seq 0 $((frames - 1))); do ffmpeg -v error -nostdin -y"
loop+=" -ss \$(awk -v s=$step -v k=\$k 'BEGIN {print s * (k + 0.5)}') -i $film"
loop+=" -frames:v 1 -vf scale=320:-1 $work/f\$k.png; done;"
loop+=" ffmpeg -v error -nostdin -y -i $work/f%d.png -vf tile=4x4 -frames:v 1 $work/p.jpg"
row "contact sheet 4x4" "16 × \`ffmpeg -ss T -i FILE\`, then \`tile\`" \
  "$VEXA thumbnail $film -o $work/v.jpg --overwrite --sheet 4x4" "$loop"

echo "| measure | peer | vexa | peer | ratio |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"

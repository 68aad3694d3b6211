#!/usr/bin/env bash
# One film through the job queue, alternated by hyperfine: one worker on 3
# cores converting it whole, four workers on 3 other cores each sharing its
# chunks, and one worker on all 12 cores converting it whole; then size,
# PSNR and SSIM of the chunked file and the whole one against the source.
# The queue is an SQLite file, the workers processes on this machine, as
# machines sharing a Redis queue would run them. Needs 12 cores.
#   bash bench/chunked_queue.sh [BUILD_DIR] [SECONDS] [SIZE] [ROUNDS] [DESTINATIONS]
set -euo pipefail
. "$(dirname "$0")/picture_score.sh"
build=$(realpath "${1:-build}")
seconds=${2:-600}
size=${3:-1920x1080}
rounds=${4:-1}
destinations=${5:-"hevc av1"}
vexa="$build/cli/vexa"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=24000/1001:d=$seconds" \
  -f lavfi -i "sine=d=$seconds" -c:v libx264 -preset veryfast -crf 18 -g 96 -c:a aac \
  "$work/film.mp4"

# One conversion of the film through a queue of its own: run.sh MODE DEST.
cat >"$work/run.sh" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
vexa=$1 work=$2 mode=$3 to=$4
queue="sqlite:$work/$mode-$to.db"
out="$work/$to-$mode"
rm -rf "$out" "$work/$mode-$to.db"*
mkdir -p "$out"
chunks=off
[ "$mode" = chunked ] && chunks=4
"$vexa" -q queue add "$work/film.mp4" --to "$to" -o "$out" --chunks "$chunks" --queue "$queue" >/dev/null
case $mode in
  whole3) taskset -c 0-2 "$vexa" -q worker --queue "$queue" >/dev/null ;;
  whole12) taskset -c 0-11 "$vexa" -q worker --queue "$queue" >/dev/null ;;
  chunked)
    pids=()
    for cores in 0-2 3-5 6-8 9-11; do
      taskset -c "$cores" "$vexa" -q worker --queue "$queue" >/dev/null &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done ;;
esac
SCRIPT

for to in $destinations; do
  run="bash $work/run.sh $vexa $work"
  hyperfine --runs "$rounds" --style basic --export-markdown "$work/$to.md" \
    -n "$to whole, 1 worker on 3 cores" "$run whole3 $to" \
    -n "$to chunked, 4 workers on 3 cores each" "$run chunked $to" \
    -n "$to whole, 1 worker on 12 cores" "$run whole12 $to"
  cat "$work/$to.md"
  for mode in whole3 chunked; do
    out="$work/$to-$mode/film.mp4"
    score=$(picture_score "$out" "$work/film.mp4")
    echo "$to $mode: $(stat -c %s "$out") bytes, $score"
  done
done

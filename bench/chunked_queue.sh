#!/usr/bin/env bash
# One film through the job queue, alternated by hyperfine: one worker on 3
# cores converting it whole, four workers on 3 other cores each sharing its
# chunks, and one worker on all 12 of those cores converting it whole; then
# the rows: the speed-ups, and size, PSNR and SSIM of the chunked file
# against the whole one. The queue is an SQLite file, the workers processes
# on this machine, as machines sharing a Redis queue would run them.
#
# Every worker runs in a cpuset cgroup of its own (bench/pinned.sh): it
# bounds the affinity each thread sets, which libx265 does for its pool
# over every core of the machine, escaping taskset. What the runs really
# had is printed beside the times: their CPU time, and the cores the
# encoders' threads were allowed (Cpus_allowed_list of each thread, seen
# while they ran). The load average at the start and the end says how
# free the machine was. Needs root and 12 cores.
#
#   bash bench/chunked_queue.sh [BUILD_DIR] [SECONDS] [SIZE] [ROUNDS] [DESTINATIONS]
#
# The source (SECONDS of SIZE, 24000/1001 frames/s, with audio) is made once
# and kept in $VEXA_BENCH_CACHE (/var/tmp/vexa-bench): the 10-minute 1080p
# film takes a few minutes to make. With the chunked runs comes where their
# time went (bench/chunk_timeline.awk): each worker's encodes, the gaps
# between them, the rest, the join and its read-back.
set -euo pipefail
bench=$(realpath "$(dirname "$0")")
. "$bench/picture_score.sh"
build=$(realpath "${1:-build}")
seconds=${2:-600}
size=${3:-1920x1080}
rounds=${4:-1}
destinations=${5:-"hevc av1"}
vexa="$build/cli/vexa"
cache=${VEXA_BENCH_CACHE:-/var/tmp/vexa-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$(nproc --all)" -lt 12 ]; then
  echo "chunked_queue.sh: needs 12 cores, this machine has $(nproc --all)" >&2
  exit 1
fi
bash "$bench/pinned.sh" 0 true || exit 1 # a cpuset can be made here

mkdir -p "$cache"
film="$cache/film-${seconds}s-${size}.mp4"
if [ ! -s "$film" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=24000/1001:d=$seconds" \
    -f lavfi -i "sine=d=$seconds" -c:v libx264 -preset veryfast -crf 18 -g 96 -c:a aac \
    "$film.part.mp4"
  mv "$film.part.mp4" "$film"
fi

# ffmpeg and ffprobe as the workers run them, each start and end logged
# with the time, the worker and what the run was for.
mkdir -p "$work/bin"
for tool in ffmpeg ffprobe; do
  cat >"$work/bin/$tool" <<TOOL
#!/usr/bin/env bash
case "\$*" in
  *-xerror*) what=decode ;; *-show_entries*) what=index ;; *chunks.ffconcat*) what=join ;;
  *"/chunk-"*) what=chunk ;; *"/rest"*) what=rest ;; *lavfi*) what=score ;; *) what=$tool ;;
esac
log=\${VEXA_BENCH_LOG:-/dev/null}
echo "\$(date +%s.%N) start \$what \$PPID" >>"\$log"
$(command -v $tool) "\$@"
status=\$?
echo "\$(date +%s.%N) end \$what \$PPID" >>"\$log"
exit \$status
TOOL
  chmod +x "$work/bin/$tool"
done

# One conversion of the film through a queue of its own: run.sh MODE DEST.
# While it runs, the cores each encoder thread may use are noted.
cat >"$work/run.sh" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
bench=$1 vexa=$2 work=$3 film=$4 mode=$5 to=$6
queue="sqlite:$work/$mode-$to.db"
out="$work/$to-$mode"
rm -rf "$out" "$work/$mode-$to.db"*
mkdir -p "$out"
export PATH="$work/bin:$PATH" VEXA_BENCH_LOG="$work/$mode-$to.log"
echo "$(date +%s.%N) start run 0" >"$VEXA_BENCH_LOG"
chunks=off
[ "$mode" = chunked ] && chunks=4
"$vexa" -q queue add "$film" --to "$to" -o "$out" --chunks "$chunks" --queue "$queue" >/dev/null
case $mode in
  whole3) sets=(0-2) ;;
  whole12) sets=(0-11) ;;
  chunked) sets=(0-2 3-5 6-8 9-11) ;;
esac
pids=()
for cores in "${sets[@]}"; do
  bash "$bench/pinned.sh" "$cores" "$vexa" -q worker --queue "$queue" >/dev/null &
  pids+=($!)
done
(
  set +e
  while sleep 1; do
    for pid in $(grep -ls -- "$out" /proc/[0-9]*/cmdline | cut -d/ -f3); do
      awk '/^Cpus_allowed_list/ { print $2 }' /proc/"$pid"/task/*/status
    done
  done
) >>"$work/$mode-$to.cpus" 2>/dev/null &
sampler=$!
for pid in "${pids[@]}"; do wait "$pid"; done
kill "$sampler" 2>/dev/null || true
echo "$(date +%s.%N) end run 0" >>"$VEXA_BENCH_LOG"
SCRIPT

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load)"
for to in $destinations; do
  run="bash $work/run.sh $bench $vexa $work $film"
  hyperfine --runs "$rounds" --style basic --export-json "$work/$to.json" \
    -n whole3 "$run whole3 $to" -n chunked "$run chunked $to" -n whole12 "$run whole12 $to"
  echo
  echo "$to, $seconds s of $size, $rounds round(s); load average now $(load)"
  for mode in whole3 chunked whole12; do
    echo "$mode $(sort -u "$work/$mode-$to.cpus" | tr '\n' ' ')"
  done | python3 -c '
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for line in sys.stdin:
    mode, *cores = line.split()
    r, allowed = runs[mode], " ".join(cores)
    wall, cpu = r["mean"], r["user"] + r["system"]
    print(f"  {mode:8} {wall:8.1f} s wall, {cpu:8.1f} s CPU ({cpu / wall:.1f} cores busy);"
          f" encoder threads allowed: {allowed}")
w3, c, w12 = (runs[m]["mean"] for m in ("whole3", "chunked", "whole12"))
print(f"  chunked against whole on 3 cores: {w3 / c:.2f}x faster (target 3.5x)")
print(f"  chunked against whole on 12 cores: {w12 / c:.2f}x faster (target 1.3x)")
' "$work/$to.json"
  name=$(basename "$film")
  whole="$work/$to-whole3/$name" chunked="$work/$to-chunked/$name"
  read -r _ psnrWhole _ ssimWhole <<<"$(picture_score "$whole" "$film" | tr ':' ' ')"
  read -r _ psnrChunked _ ssimChunked <<<"$(picture_score "$chunked" "$film" | tr ':' ' ')"
  awk -v a="$(stat -c %s "$whole")" -v b="$(stat -c %s "$chunked")" -v pa="$psnrWhole" \
    -v pb="$psnrChunked" -v sa="$ssimWhole" -v sb="$ssimChunked" 'BEGIN {
    printf "  size %d B whole, %d B chunked (%+.2f %%; target within 1 %%)\n", a, b, (b - a) * 100 / a
    printf "  PSNR %.4f dB whole, %.4f dB chunked (%+.4f dB; target within 0.1 dB)\n", pa, pb, pb - pa
    printf "  SSIM %.6f whole, %.6f chunked (%+.6f)\n", sa, sb, sb - sa }'
  echo "  where the chunked run's time went (the last round):"
  awk -f "$bench/chunk_timeline.awk" "$work/chunked-$to.log"
done
echo "load average at the end: $(load)"

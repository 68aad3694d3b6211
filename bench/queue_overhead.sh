#!/usr/bin/env bash
# Overhead of the job queue: the same tiny conversions (a remux of a 0.2 s
# clip into mkv) through `vexa queue add` + `vexa worker --jobs N` and
# through `vexa convert --jobs N`, the two commands alternating round by
# round under hyperfine. Prints each round, the mean times, the jobs per
# second and the ratio queue/convert.
#
#   bash bench/queue_overhead.sh            # 1000 files, --jobs 4, 3 rounds
#   FILES=200 JOBS=8 ROUNDS=5 bash bench/queue_overhead.sh
set -euo pipefail
cd "$(dirname "$0")/.."

files=${FILES:-1000}
jobs=${JOBS:-4}
rounds=${ROUNDS:-3}
vexa=$(realpath "${VEXA:-build/cli/vexa}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.2 \
  -f lavfi -i sine=duration=0.2 -c:v libx264 -c:a aac -shortest "$work/clip.mp4"
mkdir "$work/in"
for i in $(seq -w 1 "$files"); do cp "$work/clip.mp4" "$work/in/clip$i.mp4"; done

convert="$vexa convert -q $work/in --to mkv -o $work/out --jobs $jobs"
queue="$vexa queue add --queue sqlite:$work/queue.db $work/in --to mkv -o $work/out >/dev/null"
queue+=" && $vexa worker -q --queue sqlite:$work/queue.db --jobs $jobs"
prepare="rm -rf $work/out $work/queue.db* && mkdir $work/out"

for round in $(seq 1 "$rounds"); do
  hyperfine --runs 1 --style none --prepare "$prepare" --export-json "$work/round$round.json" \
    -n convert "$convert" -n queue "$queue" >/dev/null
done

python3 - "$work" "$rounds" "$files" "$jobs" <<'PY'
import json, sys
work, rounds, files, jobs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
times = {"convert": [], "queue": []}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times[result["command"]].append(result["mean"])
    print(f"round {r}: convert {times['convert'][-1]:.2f} s, queue {times['queue'][-1]:.2f} s")
mean = {k: sum(v) / len(v) for k, v in times.items()}
print(f"{files} files, --jobs {jobs}: convert {mean['convert']:.2f} s "
      f"({files / mean['convert']:.1f} jobs/s), queue add + worker {mean['queue']:.2f} s "
      f"({files / mean['queue']:.1f} jobs/s); ratio queue/convert {mean['queue'] / mean['convert']:.3f}")
PY

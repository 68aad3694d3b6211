#!/usr/bin/env bash
# 24 short re-encodes through the Redis queue with 1, 2 and 3 workers (each
# --jobs 2) against vexa convert --jobs 2/4/6 on the same files, alternated
# by hyperfine. Starts a redis-server of its own (unix socket, AOF everysec)
# in a temporary folder and stops it at the end.
#   bash bench/queue_scaling.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-3}
vexa="$build/cli/vexa"
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || { kill "$server"; wait "$server"; } 2>/dev/null; rm -rf "$work"' EXIT

/usr/bin/redis-server --port 0 --unixsocket "$work/redis.sock" --dir "$work" \
  --appendonly yes --appendfsync everysec --save "" --logfile "$work/redis.log" &
server=$!
until redis-cli -s "$work/redis.sock" ping >/dev/null 2>&1; do sleep 0.05; done
export VEXA_QUEUE="redis+unix://$work/redis.sock"

mkdir -p "$work/src"
for i in $(seq -w 1 24); do
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=d=2:s=320x240:r=25 \
    -f lavfi -i sine=d=2 -shortest -c:v mpeg4 -c:a mp3 "$work/src/clip$i.avi"
done

fresh="rm -rf $work/out && mkdir $work/out && redis-cli -s $work/redis.sock flushall >/dev/null"
add="$vexa queue add $work/src --to mp4 -o $work/out >/dev/null"
workers() {
  local line="$add && {"
  for _ in $(seq "$1"); do line+=" $vexa -q worker --jobs 2 >/dev/null &"; done
  echo "$line wait; }"
}
# Rounds in which every command runs once, in turn; per command the median
# over the rounds. "queue add" and a worker on an empty queue are timed
# alone too: what a batch pays once, not per job.
for round in $(seq "$rounds"); do
  hyperfine --runs 1 --prepare "$fresh" --export-csv "$work/round$round.csv" --style none \
    -n "queue add" "$add" \
    -n "worker start" "$vexa -q worker --jobs 2 >/dev/null" \
    -n "convert --jobs 2" "$vexa convert -q $work/src --to mp4 -o $work/out --jobs 2 >/dev/null" \
    -n "1 worker x 2" "$(workers 1)" \
    -n "convert --jobs 4" "$vexa convert -q $work/src --to mp4 -o $work/out --jobs 4 >/dev/null" \
    -n "2 workers x 2" "$(workers 2)" \
    -n "convert --jobs 6" "$vexa convert -q $work/src --to mp4 -o $work/out --jobs 6 >/dev/null" \
    -n "3 workers x 2" "$(workers 3)" >/dev/null
  # The workers' exit codes are not waited for one by one: count what the
  # last command left instead.
  made=$(find "$work/out" -name '*.mp4' | wc -l)
  [ "$made" -eq 24 ] || { echo "round $round: the workers made $made of 24 outputs" >&2; exit 1; }
done
python3 - "$work" "$rounds" <<'PY'
import csv, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, cpu = {}, {}
for r in range(1, rounds + 1):
    for row in csv.DictReader(open(f"{work}/round{r}.csv")):
        times.setdefault(row["command"], []).append(float(row["mean"]))
        cpu.setdefault(row["command"], []).append(float(row["user"]) + float(row["system"]))
median = {k: statistics.median(v) for k, v in times.items()}
# CPU seconds (user + system, children included) suffer less than wall
# time from other work on the machine.
cpuMedian = {k: statistics.median(v) for k, v in cpu.items()}
spread = {k: max(v) - min(v) for k, v in times.items()}
once = median["queue add"] + median["worker start"]
print(f"{rounds} rounds; medians. queue add of 24 files {median['queue add']:.2f} s, "
      f"a worker on an empty queue {median['worker start']:.2f} s")
print("| slots | vexa convert | workers on Redis (spread) | ratio | per job, all in | per job, without add and start | CPU per job, convert / workers |")
print("|---|---|---|---|---|---|---|")
for k in (1, 2, 3):
    c = median[f"convert --jobs {2 * k}"]
    name = f"{k} worker{'s' if k > 1 else ''} x 2"
    w = median[name]
    # Each of the 2k slots runs 24/(2k) jobs one after the other: the time a
    # job costs more through the queue is the difference over those.
    per = lambda d: d * 1000 * 2 * k / 24
    print(f"| {2 * k} | {c:.2f} s | {w:.2f} s ({spread[name]:.1f}) | {w / c:.2f} | "
          f"{per(w - c):.0f} ms | {per(w - c - once):.0f} ms | "
          f"{cpuMedian[f'convert --jobs {2 * k}'] * 1000 / 24:.0f} / {cpuMedian[name] * 1000 / 24:.0f} ms |")
PY

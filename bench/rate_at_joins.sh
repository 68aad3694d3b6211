#!/usr/bin/env bash
# Whether a rate-capped destination (web: -maxrate and -bufsize) stays inside
# its cap at the joins of a film converted in chunks through the job queue.
# A noisy source keeps the cap busy everywhere; the film is converted whole
# and in chunks (an SQLite queue, one worker with 4 slots), and ffprobe's
# packet sizes of each video are measured two ways:
# - the decoder's buffer, filled at the cap up to its size and starting
#   nine tenths full (as the encoder assumes), drained by each frame at its
#   decode time: its lowest fill, over the film and within a second of each
#   join (below 0: the player stalls);
# - sliding windows of 1 s and of bufsize/maxrate (the time the buffer takes
#   to fill): the most bits any such window holds, as a rate, over the film
#   and in the windows that take in a join.
#   bash bench/rate_at_joins.sh [BUILD_DIR] [SECONDS] [CHUNKS] [DESTINATION]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-40}
chunks=${3:-8}
to=${4:-web}
vexa="$build/cli/vexa"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "testsrc2=s=1280x720:r=25:d=$seconds,noise=alls=30:allf=t" -f lavfi -i "sine=d=$seconds" \
  -c:v mpeg4 -q:v 2 -g 50 -c:a aac "$work/noisy.mp4"
"$vexa" match "$work/noisy.mp4" --to "$to" --chunks "$chunks" --json >"$work/plan.json"
for mode in whole chunked; do
  setting=off
  [ $mode = chunked ] && setting=$chunks
  mkdir -p "$work/$mode"
  "$vexa" -q queue add "$work/noisy.mp4" --to "$to" -o "$work/$mode" --chunks "$setting" \
    --queue "sqlite:$work/$mode.db" >/dev/null
  "$vexa" -q worker --jobs 4 --queue "sqlite:$work/$mode.db" >/dev/null
  ffprobe -v error -select_streams v:0 -show_entries packet=dts_time,size -of csv=p=0 \
    "$work/$mode/noisy.mp4" >"$work/$mode.packets"
done

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
plan = json.load(open(f"{work}/plan.json"))
args = plan["ffmpeg_args"]

def bits(text):
    scale = {"k": 1e3, "K": 1e3, "M": 1e6, "G": 1e9}
    return float(text[:-1]) * scale[text[-1]] if text[-1] in scale else float(text)

def option(name):
    for i, a in enumerate(args[:-1]):
        if a.split(":")[0] == name:
            return bits(args[i + 1])
    sys.exit(f"rate_at_joins.sh: the {plan['destination']} plan has no {name}")

rate, size = option("-maxrate"), option("-bufsize")
joins = [c["start"] for c in plan["chunks"]["chunks"][1:]]
print(f"{plan['destination']}: cap {rate / 1e6:g} Mbit/s, buffer {size / 1e6:g} Mbit; "
      f"{len(joins) + 1} chunks, joins at " + ", ".join(f"{j:.2f}" for j in joins) + " s")

def near(t, reach):
    return any(abs(t - j) <= reach for j in joins)

for mode in ("whole", "chunked"):
    packets = sorted((float(t), int(n) * 8) for t, n in
                     (line.strip().split(",")[:2] for line in open(f"{work}/{mode}.packets")))
    start = packets[0][0]
    fill, last = 0.9 * size, start
    low, lowAt, lowJoin = fill, start, fill
    for t, n in packets:
        fill = min(size, fill + (t - last) * rate) - n
        last = t
        if fill < low:
            low, lowAt = fill, t - start
        if near(t - start, 1.0):
            lowJoin = min(lowJoin, fill)
    line = f"  {mode:7}: lowest buffer fill {low / 1e6:6.2f} Mbit (at {lowAt:.1f} s)"
    if mode == "chunked":
        line += f", {lowJoin / 1e6:6.2f} Mbit within 1 s of a join"
    print(line)
    for window in (1.0, size / rate):
        peak = peakJoin = 0.0
        j = 0
        total = 0
        # Windows ending at each packet: the bits of the packets in (t - window, t].
        for i, (t, n) in enumerate(packets):
            total += n
            while packets[j][0] <= t - window:
                total -= packets[j][1]
                j += 1
            peak = max(peak, total / window)
            lo, hi = t - window - start, t - start
            if any(lo <= join <= hi for join in joins):
                peakJoin = max(peakJoin, total / window)
        line = f"           most bits in a {window:g} s window: {peak / 1e6:5.2f} Mbit/s"
        if mode == "chunked":
            line += f"; in those taking in a join: {peakJoin / 1e6:5.2f} Mbit/s"
        print(line)
PY

#!/usr/bin/env bash
# Inspection at scale: `vexa info --json FOLDER` of 10 to 10,000 small files
# against one `mediainfo --Output=JSON` run over the same folder and an
# ffprobe loop, cold (--no-cache) and warm (every file in the description
# cache); and `vexa convert FOLDER --jobs 2` of 1 s remux-able files against
# `xargs -P 2` running the ffmpeg line vexa runs (`vexa match --args`).
# Every command is pinned to two cores; rounds alternate the commands and
# each figure is the median over the rounds.
#   bash bench/read_scaling.sh [BUILD_DIR]
#   SIZES="10 100 1000 10000" ROUNDS=3 FFPROBE_UPTO=1000 CONVERT_UPTO=1000
set -euo pipefail
build=$(realpath "${1:-build}")
vexa="$build/cli/vexa"
sizes=${SIZES:-10 100 1000}
rounds=${ROUNDS:-3}
ffprobeUpTo=${FFPROBE_UPTO:-1000}
convertUpTo=${CONVERT_UPTO:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin="taskset -c 0,1"
export XDG_STATE_HOME="$work/state"

# Four kinds of 1 s clip, copied round-robin: each copy is a file of its
# own (its own inode), as in a library.
mkdir -p "$work/clips"
make() {
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=d=1:s=160x120:r=25 \
    -f lavfi -i sine=d=1 -shortest "$@"
}
make -c:v libx264 -preset ultrafast -c:a aac "$work/clips/0.mp4"
make -c:v libx264 -preset ultrafast -c:a aac -metadata title=Clip "$work/clips/1.mp4"
make -c:v libx264 -preset ultrafast -c:a aac -movflags +faststart "$work/clips/2.mp4"
make -c:v libx264 -preset ultrafast -pix_fmt yuv422p -c:a aac "$work/clips/3.mp4"

# The peer's ffmpeg line: vexa's own for a remux to Matroska, with the
# input and output paths left for the loop.
mapfile -t line < <("$vexa" match "$work/clips/0.mp4" --to mkv --args)
peer=(ffmpeg -hide_banner -loglevel error)
for ((i = 0; i < ${#line[@]} - 1; ++i)); do
  if [ "${line[i]}" = "$work/clips/0.mp4" ]; then peer+=('"$1"'); else peer+=("${line[i]}"); fi
done
peer+=('"$2/$(basename "$1" .mp4).mkv"')

: > "$work/results.csv"
for n in $sizes; do
  dir="$work/n$n"
  mkdir -p "$dir"
  for ((i = 0; i < n; ++i)); do cp "$work/clips/$((i % 4)).mp4" "$dir/$(printf '%05d' "$i").mp4"; done
  rm -rf "$XDG_STATE_HOME"
  "$vexa" info --json "$dir" >/dev/null  # the warm runs' cache
  commands=(-n "vexa cold" "$pin $vexa --no-cache info --json $dir >/dev/null"
            -n "vexa warm" "$pin $vexa info --json $dir >/dev/null"
            -n "mediainfo" "$pin mediainfo --Output=JSON $dir >/dev/null")
  if [ "$n" -le "$ffprobeUpTo" ]; then
    commands+=(-n "ffprobe loop"
               "$pin sh -c 'for f in $dir/*; do ffprobe -v error -show_format -show_streams -of json \"\$f\"; done' >/dev/null")
  fi
  if [ "$n" -le "$convertUpTo" ]; then
    commands+=(-n "vexa convert" "$pin $vexa -q --no-cache convert $dir --to mkv -o $work/out --jobs 2 >/dev/null"
               -n "xargs ffmpeg" "find $dir -name '*.mp4' | $pin xargs -P 2 -I{} sh -c '${peer[*]}' _ {} $work/out")
  fi
  for round in $(seq "$rounds"); do
    hyperfine --runs 1 --prepare "rm -rf $work/out && mkdir $work/out" --style none \
      --export-csv "$work/n$n-$round.csv" "${commands[@]}" >/dev/null
    tail -n +2 "$work/n$n-$round.csv" | sed "s/^/$n,$round,/" >> "$work/results.csv"
  done
  rm -rf "$dir"
done

python3 - "$work/results.csv" <<'PY'
import csv, statistics, sys
times = {}
for row in csv.reader(open(sys.argv[1])):
    n, command, mean = int(row[0]), row[2], float(row[3])
    times.setdefault((n, command), []).append(mean)
m = {k: statistics.median(v) for k, v in times.items()}
sizes = sorted({n for n, _ in m})
print("| files | vexa cold | vexa warm | mediainfo, one run | ffprobe loop | cold / mediainfo | warm / mediainfo | cold / ffprobe | vexa's own per file, cold |")
print("|---|---|---|---|---|---|---|---|---|")
for n in sizes:
    cold, warm, mi = m[(n, "vexa cold")], m[(n, "vexa warm")], m[(n, "mediainfo")]
    fp = m.get((n, "ffprobe loop"))
    print(f"| {n:,} | {cold:.2f} s | {warm:.2f} s | {mi:.2f} s | {f'{fp:.2f} s' if fp else '—'} | "
          f"{cold / mi:.2f} | {warm / mi:.2f} | {f'{cold / fp:.2f}' if fp else '—'} | "
          f"{(cold - mi) * 1000 / n:.1f} ms |")
print()
print("| files | vexa convert --jobs 2 | xargs -P 2 ffmpeg | ratio | vexa's own per file |")
print("|---|---|---|---|---|")
for n in sizes:
    if (n, "vexa convert") not in m:
        continue
    v, x = m[(n, "vexa convert")], m[(n, "xargs ffmpeg")]
    print(f"| {n:,} | {v:.2f} s | {x:.2f} s | {v / x:.2f} | {(v - x) * 1000 * 2 / n:.1f} ms |")
PY

#!/usr/bin/env bash
# Whole-program comparisons of vexa with the programs a user would otherwise
# run: each pair is measured side by side in one run (the two commands take
# turns, round after round), and the table of ratios is printed as Markdown
# (and written to $OUT when set). Sources are made with ffmpeg's lavfi
# generators, so nothing is downloaded.
#
#   bash bench/compare.sh                # after scripts/setup
#   ROUNDS=5 RUNS=2 OUT=table.md bash bench/compare.sh   # longer, steadier
#
# A ratio is vexa's median time over the peer's, taken per round and then
# the median over the rounds: 1.00 is parity, below 1 vexa is faster.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-3}  # alternations of each pair
RUNS=${RUNS:-1}      # runs of each command per round
VEXA=$(realpath "${VEXA:-build/cli/vexa}")
for tool in hyperfine ffmpeg ffprobe mediainfo "$VEXA"; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing: run scripts/setup" >&2; exit 1; }
done

# Pinned by an affinity mask alone (taskset), an encoder that sets its
# threads' affinity itself, as x265 does, runs on every core anyway.
allowed=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
if [ "$allowed" != "$(cat /sys/devices/system/cpu/online)" ] && [ "$(cat /proc/self/cpuset 2>/dev/null)" = / ]; then
  echo "compare.sh: pinned by taskset alone, which x265 escapes; for figures that hold, run" \
    "bash bench/pinned.sh $allowed bash bench/compare.sh" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
rows=()

# Makes $src/NAME from lavfi sources: SECONDS, WxH, then ffmpeg's codec
# options. A NAME with a slash is a path of its own.
make_source() {
  local name=$1 seconds=$2 size=$3
  shift 3
  [[ $name == */* ]] || name=$src/$name
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=25:d=$seconds" \
    -f lavfi -i "sine=frequency=440:d=$seconds" -ac 2 "$@" "$name"
}

# The ffmpeg command line vexa runs for FILE and DEST, writing OUTPUT instead.
ffmpeg_line() {
  local file=$1 dest=$2 output=$3
  local args
  mapfile -t args < <("$VEXA" match "$file" --to "$dest" --args)
  unset 'args[${#args[@]}-1]'
  printf '%q ' ffmpeg -nostdin "${args[@]}" "$output"
}

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs the pair ROUNDS times through hyperfine; prints "vexa-median peer-median ratio".
measure_pair() {
  local vexa_cmd=$1 peer_cmd=$2 prepare=$3
  local ratios=() vexa_times=() peer_times=()
  for round in $(seq "$ROUNDS"); do
    hyperfine --style none --runs "$RUNS" --prepare "$prepare" \
      --export-csv "$work/round.csv" -n vexa "$vexa_cmd" -n peer "$peer_cmd" >/dev/null
    local v p
    v=$(awk -F, '$1 == "vexa" {print $4}' "$work/round.csv")
    p=$(awk -F, '$1 == "peer" {print $4}' "$work/round.csv")
    vexa_times+=("$v")
    peer_times+=("$p")
    ratios+=("$(awk -v a="$v" -v b="$p" 'BEGIN {print a / b}')")
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${vexa_times[@]}" | median)" \
    "$(printf '%s\n' "${peer_times[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
}

# Adds a table row: measure, peer, then "vexa-median peer-median ratio".
add_row() {
  local measure=$1 peer=$2 v p r
  read -r v p r <<<"$3"
  rows+=("$(printf '| %s | %s | %.2f s | %.2f s | %.2f |' "$measure" "$peer" "$v" "$p" "$r")")
  echo "compare.sh: $measure: $r" >&2
}

echo "compare.sh: making sources" >&2
make_source reencode.avi 30 1280x720 -c:v mpeg4 -q:v 4 -c:a libmp3lame
make_source remux.mkv 60 1920x1080 -c:v libx264 -preset ultrafast -c:a aac
make_source short.mkv 2 640x360 -c:v libx264 -preset ultrafast -c:a aac
make_source fit.mp4 10 1280x720 -c:v libx264 -preset veryfast -c:a aac
for i in 1 2 3 4 5 6 7 8; do
  make_source "batch$i.avi" 2 640x360 -c:v mpeg4 -c:a libmp3lame
done
# Longer batch files, kept out of the inspection corpus below.
long=$work/long
mkdir -p "$long"
for i in 1 2 3 4 5 6 7 8; do
  make_source "$long/long$i.avi" 10 1280x720 -c:v mpeg4 -c:a libmp3lame
done
out=$work/out
mkdir -p "$out"
clean="rm -rf $out; mkdir -p $out"

# One file through vexa and through the ffmpeg line vexa runs for it.
for row in "reencode.avi|mp4|re-encode 30 s 720p → mp4" "remux.mkv|mp4|remux 60 s 1080p → mp4" \
  "short.mkv|mp4|fixed cost of a 2 s clip (remux → mp4)" \
  "batch1.avi|mp4|fixed cost of a 2 s clip (re-encode → mp4)"; do
  IFS='|' read -r file dest measure <<<"$row"
  add_row "$measure" "ffmpeg, same args" "$(measure_pair \
    "$VEXA convert -q $src/$file --to $dest -o $out" \
    "$(ffmpeg_line "$src/$file" "$dest" "$out/peer.$dest") >/dev/null 2>&1" "$clean")"
done

# Eight files at once, against xargs running the same eight ffmpeg lines.
# Adds a row for MEASURE over the files given after it.
batch_row() {
  local measure=$1
  shift
  : >"$work/lines"
  local i=0 file
  for file in "$@"; do
    i=$((i + 1))
    echo "$(ffmpeg_line "$file" mp4 "$out/peer$i.mp4") >/dev/null 2>&1" >>"$work/lines"
  done
  add_row "$measure" "\`xargs -P 8\`, same ffmpeg lines" "$(measure_pair \
    "$VEXA convert -q $* --to mp4 --jobs 8 -o $out" \
    "xargs -P 8 -d '\n' -n 1 sh -c < $work/lines" "$clean")"
}
batch_row "8 files \`--jobs 8\`" "$src"/batch*.avi
batch_row "8 files of 10 s 720p \`--jobs 8\`" "$long"/long*.avi

# Inspection of every source made above.
corpus=("$src"/*)
add_row "\`vexa info\` over the sources" "ffprobe" "$(measure_pair \
  "for f in ${corpus[*]}; do $VEXA info --json \$f; done >/dev/null" \
  "for f in ${corpus[*]}; do ffprobe -v error -show_format -show_streams -of json \$f; done >/dev/null" \
  true)"
add_row "\`vexa info\` over the sources" "mediainfo" "$(measure_pair \
  "for f in ${corpus[*]}; do $VEXA info --json \$f; done >/dev/null" \
  "for f in ${corpus[*]}; do mediainfo \$f; done >/dev/null" true)"

# Cancel: from SIGINT to the end of the process that was sent it (vexa
# returns only once its tools are reaped), against ffmpeg's own SIGINT. The
# signal comes a second after ffmpeg has started, as a user's would.
# Prints the seconds it took.
interrupt_after_start() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  until [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ffmpeg ] || pgrep -x -P "$pid" ffmpeg >/dev/null; do
    sleep 0.02
  done
  sleep 1
  local start
  start=$(date +%s%N)
  kill -INT "$pid"
  wait "$pid" || true
  awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN {print (b - a) / 1e9}'
}
vexa_times=() peer_times=()
peer_line=$(ffmpeg_line "$src/reencode.avi" mp4 "$out/peer.mp4")
for round in $(seq $((ROUNDS * RUNS))); do
  eval "$clean"
  vexa_times+=("$(interrupt_after_start "$VEXA" convert -q "$src/reencode.avi" --to mp4 -o "$out")")
  eval "$clean"
  peer_times+=("$(interrupt_after_start sh -c "exec $peer_line")")
done
v=$(printf '%s\n' "${vexa_times[@]}" | median)
p=$(printf '%s\n' "${peer_times[@]}" | median)
add_row "cancel → tools gone" "ffmpeg's SIGINT" "$v $p $(awk -v a="$v" -v b="$p" 'BEGIN {print a / b}')"

# The engine's own share of a conversion: vexa's process alone, its tools
# not counted. Sampled from /proc while it runs (the last sample is at most
# 20 ms before its end).
eval "$clean"
"$VEXA" convert -q "$src/reencode.avi" --to mp4 -o "$out" >/dev/null &
pid=$!
hwm=0 ticks=0
clock=$(getconf CLK_TCK)
while [ -r "/proc/$pid/stat" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
  h=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || true)
  [ -n "$h" ] && hwm=$h
  [ -n "$t" ] && ticks=$t
  sleep 0.02
done
wait "$pid" || true
# The kernel counts CPU time in clock ticks: none counted is less than one.
cpu=$(awk -v t="$ticks" -v c="$clock" 'BEGIN {if (t == 0) printf "under %d ms", 1000 / c; else printf "%d ms", t * 1000 / c}')
engine="$(awk -v k="$hwm" 'BEGIN {printf "%.1f MiB", k / 1024}') peak RSS, $cpu CPU"

# HandBrakeCLI, when installed.
if command -v HandBrakeCLI >/dev/null; then
  hb="HandBrakeCLI --preset 'Fast 1080p30'"
  add_row "fit H.264/AAC 10 s 720p → mp4" "$hb" "$(measure_pair \
    "$VEXA convert -q $src/fit.mp4 --to mp4 -o $out" \
    "HandBrakeCLI --preset 'Fast 1080p30' -i $src/fit.mp4 -o $out/hb.mp4 >/dev/null 2>&1" "$clean")"
  add_row "re-encode 30 s 720p → mp4" "$hb" "$(measure_pair \
    "$VEXA convert -q $src/reencode.avi --to mp4 -o $out" \
    "HandBrakeCLI --preset 'Fast 1080p30' -i $src/reencode.avi -o $out/hb.mp4 >/dev/null 2>&1" \
    "$clean")"
  # Quality against the source at the sizes each one chose.
  eval "$clean"
  "$VEXA" convert -q "$src/reencode.avi" --to mp4 -o "$out" >/dev/null
  HandBrakeCLI --preset 'Fast 1080p30' -i "$src/reencode.avi" -o "$out/hb.mp4" >/dev/null 2>&1
  quality() {
    ffmpeg -nostdin -i "$1" -i "$src/reencode.avi" -lavfi "[0:v][1:v]psnr;[0:v][1:v]ssim" \
      -f null - 2>&1 | awk '/PSNR/ {for (i = 1; i <= NF; i++) if ($i ~ /^average:/) {sub("average:", "", $i); p = $i}}
        /SSIM/ {for (i = 1; i <= NF; i++) if ($i ~ /^All:/) {sub("All:", "", $i); s = $i}}
        END {printf "PSNR %.2f dB, SSIM %.4f", p, s}'
  }
  size() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.2f MB", b / 1e6}'; }
  hb_quality="vexa: $(size "$out/reencode.mp4"), $(quality "$out/reencode.mp4"); HandBrakeCLI: $(size "$out/hb.mp4"), $(quality "$out/hb.mp4")"
else
  hb_quality="HandBrakeCLI rows skipped: not installed (Debian: apt-get install handbrake-cli)"
fi

{
  echo "| measure | peer | vexa | peer | ratio |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Engine's own share of the 30 s 720p re-encode: $engine."
  echo "$hb_quality."
  echo
  echo "$(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; ROUNDS=$ROUNDS RUNS=$RUNS;" \
    "$(ffmpeg -version | head -1 | cut -d' ' -f1-3), $(hyperfine --version)."
} | tee ${OUT:+"$OUT"}

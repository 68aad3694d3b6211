#!/usr/bin/env bash
# Costs that may grow faster than the work, each measured at N and at 10·N
# (docs/PERFORMANCE.md, "Growth with the work"). Sources are made with
# ffmpeg's lavfi generators in a temporary folder; vexa runs without its
# description cache, so every run inspects its files as a first run does.
#
#   bash bench/growth.sh folder      # vexa convert FOLDER: vexa's own CPU per file, peak RSS
#   bash bench/growth.sh info        # vexa info of an MKV of N and 10·N seconds against mediainfo
#   bash bench/growth.sh subtitles   # N/10 and N MKV with subtitles -> mp4: vexa convert against the ffmpeg lines
#   bash bench/growth.sh worker      # queue add + worker --jobs 2 against convert --jobs 2, N/10 and N jobs
#   N=1000 JOBS=4 bash bench/growth.sh folder   # 1,000 and 10,000 files, four at once
# The SQLite queue's own figures come from build/bench/sqlite_queue_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:?usage: bash bench/growth.sh folder|info|subtitles|worker}
n=${N:-100}
jobs=${JOBS:-1}
vexa=$(realpath "${VEXA:-build/cli/vexa}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder `$1` of `$2` copies of a 0.2 s H.264/AAC clip (with a subtitle
# track when $3 is "subtitled"); hard links of one clip under distinct names
# when $4 is "linked", so a folder of 10,000 files takes the room of one.
clips() {
  local folder=$1 count=$2 kind=${3:-plain} copy=cp
  [ "${4:-}" = linked ] && copy=ln
  local clip="$work/clip-$kind.mkv"
  if [ ! -f "$clip" ]; then
    printf '1\n00:00:00,000 --> 00:00:00,150\nHello\n' >"$work/cue.srt"
    local subs=()
    [ "$kind" = subtitled ] && subs=(-i "$work/cue.srt" -map 0 -map 1 -map 2 -c:s srt)
    ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.2 \
      -f lavfi -i sine=duration=0.2 "${subs[@]}" -c:v libx264 -c:a aac -shortest "$clip"
  fi
  mkdir -p "$folder"
  for i in $(seq -w 1 "$count"); do $copy "$clip" "$folder/clip$i.mkv"; done
}

# vexa's own CPU (its tools not counted) and peak RSS over a run of "$@",
# sampled from /proc every 20 ms: "CPU_MS HWM_KIB".
own_cost() {
  "$@" >/dev/null &
  local pid=$! hwm=0 ticks=0 h t
  while [ -r "/proc/$pid/stat" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    h=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || true)
    [ -n "$h" ] && hwm=$h
    [ -n "$t" ] && ticks=$t
    sleep 0.02
  done
  wait "$pid" || true
  echo "$((ticks * 1000 / $(getconf CLK_TCK))) $hwm"
}

case $part in
  folder)
    for count in "$n" $((10 * n)); do
      clips "$work/in$count" "$count" plain linked
      read -r ms hwm < <(own_cost "$vexa" --no-cache convert -q --jobs "$jobs" "$work/in$count" \
        --to mp4 -o "$work/out$count")
      made=$(find "$work/out$count" -name '*.mp4' | wc -l)
      awk -v c="$count" -v ms="$ms" -v k="$hwm" -v m="$made" -v j="$jobs" 'BEGIN {
        printf "%d files (%d made, --jobs %d): vexa own CPU %.2f ms per file, peak RSS %.1f MiB\n",
          c, m, j, ms / c, k / 1024 }'
      rm -rf "$work/in$count" "$work/out$count"
    done
    ;;
  info)
    for seconds in "$n" $((10 * n)); do
      ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" \
        -f lavfi -i "sine=duration=$seconds" -c:v libx264 -preset ultrafast -c:a aac -shortest \
        "$work/m$seconds.mkv"
    done
    hyperfine -N --warmup 3 --runs 20 --style basic \
      -n "vexa info, $n s" "$vexa --no-cache info --json $work/m$n.mkv" \
      -n "mediainfo shallow, $n s" "mediainfo -f --Legacy --ParseSpeed=0 $work/m$n.mkv" \
      -n "vexa info, $((10 * n)) s" "$vexa --no-cache info --json $work/m$((10 * n)).mkv" \
      -n "mediainfo shallow, $((10 * n)) s" "mediainfo -f --Legacy --ParseSpeed=0 $work/m$((10 * n)).mkv"
    ;;
  subtitles)
    for count in $((n / 10)) "$n"; do
      clips "$work/in$count" "$count" subtitled
      # The ffmpeg line vexa runs, for each file, with only the output changed.
      : >"$work/lines$count"
      for f in "$work/in$count"/*.mkv; do
        # --args prints one shell-quoted line per command; this job runs one.
        eval "args=($("$vexa" --no-cache match "$f" --to mp4 --args))"
        args[-1]="$work/peer$count/$(basename "${args[-1]}")"
        printf '%q ' ffmpeg -nostdin -v error "${args[@]:1}" >>"$work/lines$count"
        echo >>"$work/lines$count"
      done
      hyperfine --runs 3 --style basic \
        --prepare "rm -rf $work/out$count $work/peer$count; mkdir -p $work/out$count $work/peer$count" \
        -n "vexa convert, $count files" "$vexa --no-cache convert -q $work/in$count --to mp4 -o $work/out$count" \
        -n "ffmpeg lines, $count files" "bash $work/lines$count"
    done
    ;;
  worker)
    for count in $((n / 10)) "$n"; do
      clips "$work/in$count" "$count"
      q="sqlite:$work/queue$count.db"
      hyperfine --runs 3 --style basic \
        --prepare "rm -rf $work/out$count $work/queue$count.db*; mkdir -p $work/out$count" \
        -n "convert, $count jobs" "$vexa --no-cache convert -q --jobs 2 $work/in$count --to mkv -o $work/out$count" \
        -n "queue add + worker, $count jobs" \
        "$vexa --no-cache queue add --queue $q $work/in$count --to mkv -o $work/out$count >/dev/null && $vexa --no-cache worker -q --jobs 2 --queue $q"
    done
    ;;
  *)
    echo "growth.sh: no part '$part': use folder, info, subtitles or worker" >&2
    exit 2
    ;;
esac

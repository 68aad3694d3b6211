#!/usr/bin/env bash
# `vexa serve` while its 4 worker slots convert 4 clips, with CLIENTS
# browsers' worth of load: each keeps /api/events open and polls
# GET /api/jobs?limit=100 once a second, as the page does on a change. The
# server's own CPU (the encoders it starts are not counted: they are
# processes of their own) and its memory, over 30 seconds.
#   bash bench/serve_clients.sh [BUILD_DIR] [CLIENTS]
# POLL=0 leaves the polling out: the event streams alone; POLL_PATH=/api/session
# polls a route that reads nothing, for what a request costs at least.
set -euo pipefail
build=$(realpath "${1:-build}")
clients=${2:-100}
vexa="$build/cli/vexa"
work=$(mktemp -d)
server=
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "$server" ] || { kill "$server"; wait "$server"; } 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# What the clients read goes to a folder of its own: in the queue's folder
# every write would wake the worker slots' watch of the queue file.
mkdir -p "$work/media" "$work/out" "$work/clients"
# The films are made once per build folder (they take minutes), copied
# into the served folder.
films="$build/bench-films"
mkdir -p "$films"
for i in 1 2 3 4; do
  [ -s "$films/film$i.mp4" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i testsrc2=s=640x360:r=25:d=600 -c:v libx264 -preset ultrafast -pix_fmt yuv444p \
    "$films/film$i.mp4"
  cp "$films/film$i.mp4" "$work/media/film$i.mp4"
done
"$vexa" serve --jobs 4 --listen 127.0.0.1:0 --root "$work" --queue "sqlite:$work/queue.db" \
  >"$work/url" 2>"$work/serve.log" &
server=$!
until [ -s "$work/url" ]; do sleep 0.05; done
url=$(head -1 "$work/url")
origin=${url%/}
curl -sf -o /dev/null -H "Origin: $origin" -H 'Content-Type: application/json' \
  -d "{\"paths\": [\"$work/media\"], \"destination\": \"phone\", \"output_folder\": \"$work/out\"}" \
  "${url}api/jobs"
until [ "$(curl -sf "${url}api/queue" | grep -o '"running": [0-9]*' | grep -o '[0-9]*$')" = 4 ]; do
  sleep 0.2
done

for i in $(seq "$clients"); do
  curl -sN "${url}api/events" >"$work/clients/events.$i" &
  pids+=($!)
  if [ "${POLL:-1}" != 0 ]; then
    (while true; do
      curl -sf -o /dev/null -m 10 "${url%/}${POLL_PATH:-/api/jobs?limit=100}" && echo >>"$work/clients/polls.$i"
      sleep 1
    done) &
    pids+=($!)
  fi
done
sleep 5  # every client connected
ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
before=$(ticks)
sleep 30
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "$clients clients, 4 jobs converting, 30 s:" \
  "server CPU $(echo "scale=2; 100 * ($after - $before) / $hz / 30" | bc) % of a core," \
  "$(awk '/VmRSS/ {printf "%.1f MiB resident", $2 / 1024}' "/proc/$server/status")," \
  "$(awk '/VmHWM/ {printf "%.1f MiB at most", $2 / 1024}' "/proc/$server/status")," \
  "$(awk '/Threads/ {print $2 " threads"}' "/proc/$server/status")"
echo "event streams that got their refresh: $(grep -l '^event: refresh' "$work"/clients/events.* | wc -l) of $clients;" \
  "list requests answered: $(cat "$work"/clients/polls.* 2>/dev/null | wc -l)"

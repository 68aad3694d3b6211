#!/usr/bin/env bash
# `vexa serve` over a queue of 100,000 jobs (half done, half pending):
# whole GET /api/jobs requests by curl over loopback, timed by hyperfine,
# and what the idle server (its event poller, one /api/events client) costs
# in CPU and memory over 20 seconds. The queue file is made by vexa and
# filled by sqlite3 in one transaction: adding 100,000 jobs one command at a
# time would take the benchmark's whole budget.
#   bash bench/serve_jobs.sh [BUILD_DIR] [JOBS]
set -euo pipefail
build=$(realpath "${1:-build}")
jobs=${2:-100000}
vexa="$build/cli/vexa"
work=$(mktemp -d)
server=
client=
trap '[ -z "$client" ] || kill "$client" 2>/dev/null; [ -z "$server" ] || { kill "$server"; wait "$server"; } 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/media" "$work/out"
"$vexa" queue status --queue "sqlite:$work/queue.db" >/dev/null
half=$((jobs / 2))
sqlite3 "$work/queue.db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $jobs)
INSERT INTO jobs (source, destination, output_folder, output_name, options, definition_hash,
                  source_size, source_mtime, state, attempts, final_output, added_at, ended_at)
SELECT '$work/media/episode-' || i || '.mkv', 'mp4', '$work/out', '', '["--quality=high"]',
       '3f2a9c0d5e7b1a4c', 734003200, 1766500000000000000,
       CASE WHEN i <= $half THEN 'done' ELSE 'pending' END, CASE WHEN i <= $half THEN 1 ELSE 0 END,
       CASE WHEN i <= $half THEN '$work/out/episode-' || i || '.mp4' ELSE '' END,
       1766500000000 + i, CASE WHEN i <= $half THEN 1766500000000 + 2 * i ELSE 0 END
FROM n;
COMMIT;
SQL

"$vexa" serve --no-worker --listen 127.0.0.1:0 --root "$work" --queue "sqlite:$work/queue.db" \
  >"$work/url" 2>"$work/serve.log" &
server=$!
until [ -s "$work/url" ]; do sleep 0.05; done
url=$(head -1 "$work/url")

hyperfine --warmup 5 --runs 100 --style basic --export-markdown "$work/requests.md" \
  -n "GET /api/jobs?limit=100" "curl -sf -o /dev/null '${url}api/jobs?limit=100'" \
  -n "GET /api/jobs?state=pending&limit=100" \
  "curl -sf -o /dev/null '${url}api/jobs?state=pending&limit=100'" \
  -n "GET /api/jobs?state=done&offset=$((half - 100))&limit=100 (the latest done)" \
  "curl -sf -o /dev/null '${url}api/jobs?state=done&offset=$((half - 100))&limit=100'" \
  -n "GET /api/queue (counts only)" "curl -sf -o /dev/null '${url}api/queue'"
cat "$work/requests.md"

# The idle server with one event client: its poller looks four times a second.
curl -sN "${url}api/events" >/dev/null &
client=$!
ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
before=$(ticks)
sleep 20
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle server, 1 event client, 20 s: CPU $(echo "scale=2; 100 * ($after - $before) / $hz / 20" | bc) % of a core," \
  "$(awk '/VmRSS/ {print $2 / 1024 " MiB resident"}' "/proc/$server/status")," \
  "$(awk '/VmHWM/ {print $2 / 1024 " MiB at most"}' "/proc/$server/status")"

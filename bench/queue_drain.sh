#!/usr/bin/env bash
# The worker's own cost per job, whole command, at N, 10·N and 100·N jobs:
# `vexa worker` draining an SQLite queue of jobs whose sources are gone, so
# each job is a take and a fail with no tool run, and what is timed is the
# queue and the worker loop alone. The jobs are put into the queue file with
# sqlite3 (rows of the kind `queue add` writes), so the figure is the drain's.
#
#   bash bench/queue_drain.sh            # 1,000, 10,000 and 100,000 jobs
#   N=100 bash bench/queue_drain.sh
set -euo pipefail
cd "$(dirname "$0")/.."
n=${N:-1000}
vexa=$(realpath "${VEXA:-build/cli/vexa}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for count in "$n" $((10 * n)) $((100 * n)); do
  db="$work/queue$count.db"
  "$vexa" queue status --queue "sqlite:$db" >/dev/null
  sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
    INSERT INTO jobs (source, destination, output_folder, output_name, options, definition_hash,
                      source_size, source_mtime, state, added_at)
    SELECT '$work/gone/clip' || i || '.mkv', 'mkv', '$work/out', '', '[]', '', 0, 0, 'pending', 0
    FROM n"
  /usr/bin/time -f "%e %U %S" -o "$work/time" \
    "$vexa" -q worker --queue "sqlite:$db" --attempts 1 >/dev/null 2>&1 || true
  failed=$(sqlite3 "$db" "SELECT count(*) FROM jobs WHERE state = 'failed'")
  read -r wall user system < <(tail -n 1 "$work/time")
  awk -v c="$count" -v f="$failed" -v w="$wall" -v u="$user" -v s="$system" 'BEGIN {
    printf "%d jobs (%d ended): %.0f µs per job, CPU %.0f µs per job\n",
      c, f, w * 1e6 / c, (u + s) * 1e6 / c }'
done

#!/usr/bin/env bash
# POST /api/upload of a SIZE_MIB file over loopback by curl, against
# writing the same bytes to a file with dd (what the upload amounts to at
# best), alternated by hyperfine; and the server's peak memory, which must
# not grow with the file (the body is streamed to disk).
#   bash bench/serve_upload.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=$(realpath "${1:-build}")
mib=${2:-2048}
vexa="$build/cli/vexa"
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || { kill "$server"; wait "$server"; } 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/inbox" "$work/copy"
head -c "$((mib << 20))" /dev/urandom >"$work/source.bin"
"$vexa" serve --no-worker --listen 127.0.0.1:0 --root "$work/copy" --inbox "$work/inbox" \
  --queue "sqlite:$work/queue.db" >"$work/url" 2>"$work/serve.log" &
server=$!
until [ -s "$work/url" ]; do sleep 0.05; done
url=$(head -1 "$work/url")
origin=${url%/}
rss() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$server/status"; }
echo "server before: $(rss) MiB at most"
hyperfine --runs 3 --style basic --prepare "rm -f $work/inbox/* $work/copy/*" \
  -n "curl POST /api/upload ($mib MiB)" \
  "curl -sf -o /dev/null -H 'Origin: $origin' -H 'Content-Type: application/octet-stream' -H 'Expect:' -X POST -T $work/source.bin '${url}api/upload?name=up.bin'" \
  -n "dd of the same bytes" "dd if=$work/source.bin of=$work/copy/up.bin bs=1M status=none"
echo "server after: $(rss) MiB at most"

# Where a chunked run's time went, from the log bench/chunked_queue.sh's
# tool wrappers write: "TIME start|end WHAT WORKER" per tool run, WHAT
# being run (the whole run), index (a keyframe index or the read-back's),
# chunk, rest, decode (of a piece's file, by its worker), join, or the
# tool's name.
#   awk -f bench/chunk_timeline.awk chunked-hevc.log
{
  t = $1; what = $3; worker = $4
  if ($2 == "start") {
    open[worker] = t
    if (what == "run") t0 = t
    if (what == "chunk" && (firstChunk == "" || t < firstChunk)) firstChunk = t
    if (what == "join") joinStart = t
    # A worker's gap: from the end of its last piece (its encode and its
    # decode) to the start of its next.
    if ((what == "chunk" || what == "rest") && lastEnd[worker] != "") {
      gap = t - lastEnd[worker]
      gaps[worker] += gap
      if (gap > maxGap[worker]) maxGap[worker] = gap
    }
  } else {
    took = t - open[worker]
    if (what == "run") tEnd = t
    if (what == "index" && joinStart == "") indexed += took
    if (what == "chunk" || what == "rest") {
      busy[worker] += took; pieces[worker]++; lastEnd[worker] = t
      if (what == "rest") rest = took
    }
    if (what == "decode") {
      decoding[worker] += took; lastEnd[worker] = t
      if (t > lastChunk) lastChunk = t
    }
    if (what == "join") { join = took; joinEnd = t }
    if (joinEnd != "" && what != "join" && what != "run" && what != "decode") readBack += took
  }
}
END {
  printf "    %.1f s in all; the first chunk started %.1f s after the film was added (the keyframe index: %.2f s)\n", tEnd - t0, firstChunk - t0, indexed
  for (w in busy) {
    printf "    worker %s: %d pieces, %.1f s encoding, %.1f s decoding them, %.2f s between them (at most %.2f s)\n",
           w, pieces[w], busy[w], decoding[w], gaps[w], maxGap[w]
  }
  printf "    the rest (audio, subtitles, tags): %.1f s\n", rest
  printf "    the last piece's end to the join's start: %.2f s; the join %.2f s; the read-back %.1f s; then %.2f s to the run's end\n", joinStart - lastChunk, join, readBack, tEnd - joinEnd - readBack
}

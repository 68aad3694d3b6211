// What ffprobe and an MP4 file's own layout say of a media file, for tests
// that judge what vexa wrote.
#pragma once

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace vexa::test {

// The types of the top-level boxes of an MP4-family file, in file order
// ("ftyp", "moov", "mdat" ...); stops at the first box it cannot read.
inline std::vector<std::string> topLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> boxes;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    uint64_t size = uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
    boxes.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
    uint64_t header = 8;
    if (size == 1) {
      unsigned char large[8];
      if (!in.read(reinterpret_cast<char*>(large), 8)) break;
      size = 0;
      for (unsigned char byte : large) size = size << 8 | byte;
      header = 16;
    }
    if (size < header) break;  // 0 (to the end of the file) or damaged
    in.seekg(static_cast<std::streamoff>(size - header), std::ios::cur);
  }
  return boxes;
}

// True when the file's "moov" box comes before its "mdat" box.
inline bool indexFirst(const std::string& path) {
  for (const std::string& box : topLevelBoxes(path)) {
    if (box == "moov") return true;
    if (box == "mdat") return false;
  }
  return false;
}

// ffprobe's "streams" and "format" of a file; a null object when it fails.
inline nlohmann::json probeAll(const std::string& path) {
  ProgramRun run =
      runProgram({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path});
  if (run.status != 0) return nullptr;
  nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

// The streams of `probe` of one codec_type ("video", "audio", "subtitle").
inline std::vector<nlohmann::json> streamsOf(const nlohmann::json& probe, const std::string& type) {
  std::vector<nlohmann::json> list;
  if (!probe.is_object() || !probe.contains("streams")) return list;
  for (const auto& s : probe["streams"]) {
    if (s.value("codec_type", "") == type) list.push_back(s);
  }
  return list;
}

}  // namespace vexa::test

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

// ffprobe's "streams" and "format" of a file; an empty object when it fails,
// so that the readers below find nothing instead of throwing.
inline nlohmann::json probeOrEmpty(const std::string& path) {
  nlohmann::json j = probeAll(path);
  return j.is_object() ? j : nlohmann::json::object();
}

// A tag of the file, in whatever case its container spells the name
// (TITLE in Matroska); Ogg keeps the file's tags with its audio stream.
inline std::string fileTag(const nlohmann::json& probe, const std::string& key) {
  auto find = [&](const nlohmann::json& tags) {
    for (const auto& [name, value] : tags.items()) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == key && value.is_string()) return value.get<std::string>();
    }
    return std::string();
  };
  std::string value =
      find(probe.value("format", nlohmann::json::object()).value("tags", nlohmann::json::object()));
  for (const nlohmann::json& s : probe.value("streams", nlohmann::json::array())) {
    if (!value.empty()) break;
    if (s.value("codec_type", "") == "audio") {
      value = find(s.value("tags", nlohmann::json::object()));
    }
  }
  return value;
}

// Cover art: an attached picture, or a Matroska attachment.
inline bool isPicture(const nlohmann::json& stream) {
  return stream.value("codec_type", "") == "attachment" ||
         (stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1);
}

// The streams as letters in file order: v(ideo), a(udio), s(ubtitle) and
// p(icture) for cover art.
inline std::string streamOrder(const nlohmann::json& probe) {
  std::string order;
  for (const nlohmann::json& s : probe.value("streams", nlohmann::json::array())) {
    std::string type = s.value("codec_type", "");
    order += isPicture(s) ? 'p' : type.empty() ? '?' : type[0];
  }
  return order;
}

// MD5 of the packets of stream `spec` ("v:0", "a:1"): equal for a stream
// copied bit for bit; "" when there is no such stream.
inline std::string packetHash(const std::string& path, const std::string& spec) {
  ProgramRun run = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:" + spec,
                               "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
  size_t at = run.out.find("MD5=");
  return run.status == 0 && at != std::string::npos ? run.out.substr(at + 4, 32) : "";
}

}  // namespace vexa::test

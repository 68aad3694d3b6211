// Reads back what a report parser produced, by short selectors, without
// recording the names asked for (the getters would).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/info.h"
#include "media/media_reader.h"

namespace vexa::test {

// Property expectations: selector and value.
using Expectations = std::vector<std::pair<std::string, std::string>>;

namespace probe_detail {

inline std::string valueOf(const VXInfo& info, const std::string& name) {
  auto it = info.properties.find(name);
  return it == info.properties.end() ? "<absent>" : it->second.second;
}

template <typename List>
const VXInfo* at(const List& list, size_t index) {
  return index < list.size() ? list[index].get() : nullptr;
}

}  // namespace probe_detail

// "streams" gives "videos/audios/subtitles" counts; "g.NAME" a general
// property, "m.NAME" a tag, "v0.NAME", "a1.NAME", "s0.NAME" a property of
// that stream by list index. Absent values read "<absent>".
inline std::string probe(const VXMediaInfo& info, const std::string& selector) {
  if (selector == "streams") {
    return std::to_string(info.videoStreams.size()) + "/" +
           std::to_string(info.audioStreams.size()) + "/" +
           std::to_string(info.subtitleStreams.size());
  }
  size_t dot = selector.find('.');
  if (dot == std::string::npos) return "<bad selector>";
  std::string where = selector.substr(0, dot);
  std::string name = selector.substr(dot + 1);
  if (where == "g") return probe_detail::valueOf(info, name);
  if (where == "m") return probe_detail::valueOf(info.meta, name);
  size_t index = where.size() > 1 ? std::stoul(where.substr(1)) : 0;
  const VXInfo* stream = nullptr;
  if (where[0] == 'v') stream = probe_detail::at(info.videoStreams, index);
  if (where[0] == 'a') stream = probe_detail::at(info.audioStreams, index);
  if (where[0] == 's') stream = probe_detail::at(info.subtitleStreams, index);
  return stream ? probe_detail::valueOf(*stream, name) : "<no stream>";
}

// One report and what its parse must hold.
struct ReportCase {
  const char* name;
  std::string report;
  Expectations expected;
};

// Parses `c.report` with `parse` (one of the reader's parsers) and checks
// every expectation, naming the case and the selector.
inline void checkReport(VXMediaInfoPtr (*parse)(const std::string&), const ReportCase& c) {
  VXMediaInfoPtr info = parse(c.report);
  ASSERT_TRUE(info) << c.name;
  for (const auto& [selector, value] : c.expected) {
    EXPECT_EQ(probe(*info, selector), value) << c.name << ": " << selector;
  }
}

// The captured report `name` under the fixture directory.
inline std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VEXA_TEST_FIXTURE_DIR) + "/media/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vexa::test

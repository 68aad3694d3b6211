// Any bytes given as an ID3 tag are either refused with a reason or come
// back holding the frames added, and reading the frames never goes astray.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/id3_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tag(reinterpret_cast<const char*>(data), size);
  vexa::framesOfTag(tag);
  const std::vector<vexa::Id3Frame> frames = {{"COMM", "A comment"},
                                              {"UFID:http://musicbrainz.org", "id"}};
  std::string edited = tag;
  std::string why = vexa::addFramesToTag(edited, frames);
  if (why.empty()) {
    std::vector<vexa::Id3Frame> read = vexa::framesOfTag(edited);
    for (const vexa::Id3Frame& frame : frames) {
      if (std::find(read.begin(), read.end(), frame) == read.end()) __builtin_trap();
    }
  } else if (edited != tag) {
    __builtin_trap();
  }
  return 0;
}

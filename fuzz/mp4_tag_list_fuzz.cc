// Any bytes given as a moov box are either refused with a reason or come
// back holding the items added, and reading the list never goes astray.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/mp4_tag_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string moov(reinterpret_cast<const char*>(data), size);
  vexa::tagItemsOfMoov(moov);
  const std::vector<vexa::Mp4TagItem> items = {{"soar", "", "Someone"},
                                               {"----", "MusicBrainz Album Id", "id"}};
  const uint64_t shiftFrom = size > 0 ? data[0] : vexa::kNoShift;
  std::string edited = moov;
  std::string why = vexa::addTagItemsToMoov(edited, items, shiftFrom);
  if (why.empty()) {
    std::vector<vexa::Mp4TagItem> read = vexa::tagItemsOfMoov(edited);
    for (const vexa::Mp4TagItem& item : items) {
      if (std::find(read.begin(), read.end(), item) == read.end()) __builtin_trap();
    }
  } else if (edited != moov) {
    __builtin_trap();
  }
  return 0;
}

// The tags of a source that conversions hand on to their outputs, on every
// back-end path and in this order; the helper encoders take the same keys.
#pragma once

#include <string>

namespace vexa {

inline constexpr const char* kTagKeys[] = {
    "title",       "artist",        "album",        "genre",      "track",          "date",
    "show",        "season_number", "episode_sort", "media_type", "cover",          "comment",
    "description", "synopsis",      "composer",     "hd_video",   "content_rating", "castandcrew"};

inline bool isTagKey(const std::string& key) {
  for (const char* known : kTagKeys) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace vexa

// ffmpeg's metadata file (ffmetadata): the tags of a file as ffmpeg's
// readers name them, and the tags ffmpeg is to write, in a file rather than
// on the command line, where one argument may hold no more than 128 KiB.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexa {

// Tags in their order: name and value.
using TagList = std::vector<std::pair<std::string, std::string>>;

// The text of an ffmetadata file of `tags` (names and values escaped).
std::string ffmetadataText(const TagList& tags);
// The file's own tags (those before its first [STREAM] or [CHAPTER]
// section), unescaped; a text that is not such a file has none.
TagList parseFfmetadata(const std::string& text);

}  // namespace vexa

// Cover art as Vorbis and Opus players read it: the METADATA_BLOCK_PICTURE
// comment, a FLAC picture block in base64.
#pragma once

#include <string>

namespace vexa {

// The comment's value for the JPEG or PNG picture `image` of type `mime`:
// a front cover, with the picture's size and depth when its header gives
// them (0 otherwise).
std::string pictureBlockComment(const std::string& image, const std::string& mime);

// An ffmpeg metadata file (ffmetadata) of the one tag `key` = `value`,
// whatever its length: a comment of a few hundred kilobytes is longer than
// one command-line argument may be.
std::string metadataFileText(const std::string& key, const std::string& value);

}  // namespace vexa

// The frames of an mp3 file's ID3v2.4 tag that ffmpeg's writer cannot
// write (a comment and lyrics in their own frames, MusicBrainz's unique
// file identifier, the album artist's and composer's sort names, the
// compilation flag), added after it, and read back. Sizes read from the
// file are never trusted: a tag that does not add up is refused with a
// reason, and the file is left as it was.
#pragma once

#include <string>
#include <vector>

namespace vexa {

// One frame: its identifier and its text. "COMM" and "USLT" hold the text
// in English without a description, "UFID:OWNER" the identifier of that
// owner ("UFID:http://musicbrainz.org"); any other is a text frame
// ("TSO2").
struct Id3Frame {
  std::string id;
  std::string value;
  bool operator==(const Id3Frame&) const = default;
};

// The tag `tag` (its header, frames and padding) with `frames` added,
// replacing frames of the same identifier (and owner); an empty tag makes a
// new one. "" on success; otherwise why not, with `tag` unchanged.
std::string addFramesToTag(std::string& tag, const std::vector<Id3Frame>& frames);
// The frames of the tag that are of the kinds above, in their order; none
// when the tag does not add up.
std::vector<Id3Frame> framesOfTag(const std::string& tag);

// The same for the mp3 file at `path`, whose tag is at its start (or
// made there).
std::string addId3Frames(const std::string& path, const std::vector<Id3Frame>& frames);
std::vector<Id3Frame> readId3Frames(const std::string& path);

}  // namespace vexa

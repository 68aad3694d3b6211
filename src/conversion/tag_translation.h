// The tags an output gets, under the names of its container's family
// (media/tag_names.h): what ffmpeg's writer is handed, and what the engine
// adds after it, where that writer cannot write a tag as players read it.
#pragma once

#include <vector>

#include "media/ffmetadata.h"
#include "media/id3_frames.h"
#include "media/mp4_tag_list.h"
#include "media/tag_names.h"

namespace vexa {

struct TagPlan {
  TagList ffmpeg;                    // names as ffmpeg's writer takes them
  std::vector<Mp4TagItem> mp4Items;  // MP4 items its writer leaves out
  std::vector<Id3Frame> id3Frames;   // ID3 frames its writer cannot write
};

// The tags of `source` (in its order, as ffmpeg's reader names them) with
// the host's `edits` in place of the source's tags of the same name (an
// empty value removes one), for an output of `family`. Where two tags are
// the same tag there (COMMENT and DESCRIPTION, ARTISTSORT and artist-sort)
// the first is kept; a tag the table does not know keeps its own name.
// Track and disc numbers with their totals become "n/N" in ID3 and MP4,
// TRACKNUMBER and TRACKTOTAL in Vorbis comments.
TagPlan translateTags(const TagList& source, const TagList& edits, TagFamily family);

}  // namespace vexa

// The frame rates a Matroska file declares for its video tracks in its
// header: the tracks' default durations. A report of the header alone
// (mediainfo --ParseSpeed=0) leaves them out; reading them here spares a
// second, full read of the file just for the frame rate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexa {

// Frames per second of each video track, in the order of the track
// entries; 0 for a track that declares no default duration. Empty when
// `path` is no Matroska file, or its track list does not lie within the
// first few hundred KiB (before the first cluster, where muxers put it).
std::vector<double> matroskaVideoFrameRates(const std::string& path);

// The same from the first bytes of a file, for tests and fuzzing.
std::vector<double> matroskaVideoFrameRates(const unsigned char* data, size_t size);

}  // namespace vexa

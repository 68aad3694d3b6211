// Codec names as people know them, for `vexa info`'s summary: "H.264",
// "SubRip", "PCM 16-bit". The raw names the readers report stay in --json.
#pragma once

#include <string>

namespace vexa::cli {

// The readable name of a codec as a reader reported it; `sampleSize` (bits,
// 0 when unknown) completes PCM. The reported text when no name is known.
std::string readableCodec(const std::string& reported, int sampleSize = 0);

// "mono", "stereo", "5.1", "7.1", else "N channels".
std::string channelsText(int channels);

}  // namespace vexa::cli

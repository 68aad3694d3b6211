// HDR and wide-colour pictures written as 8-bit SDR: a PQ or HLG source
// re-encoded into an 8-bit format is tone-mapped to BT.709, and an SDR one
// with BT.2020 primaries converted to BT.709, and either is tagged so, which
// players need to show the right colours; a 10-bit output keeps the
// source's colours.
#pragma once

#include <string>
#include <vector>

#include "media/info.h"

namespace vexa {

// "PQ" or "HLG" for a source whose transfer characteristics are HDR, else "".
std::string hdrTransfer(VXVideoInfo& video);

// For the converted output stream `index`, whose arguments begin at
// args[first]: when the source is HDR or BT.2020 and those arguments write
// 8-bit samples, adds the filter that maps it to BT.709 (after any filter
// they already have) and the BT.709 tags, and returns what the plan says of
// it; else leaves args alone and returns "".
std::string addToneMap(VXVideoInfo& video, std::vector<std::string>& args, size_t first, int index);

}  // namespace vexa

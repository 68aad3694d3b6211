// Subtitle files beside a source that belong to it: the source's name with
// a subtitle ending (film.srt, film.vtt, film.ass, film.ssa), or with a
// language before it (film.eng.srt, film.fr.vtt).
#pragma once

#include <string>
#include <vector>

namespace vexa::cli {

struct Sidecar {
  std::string path;
  std::string language;  // ISO 639-2 code from the name; "" when it names none
};

// The sidecars of `source`, those without a language first, then by name.
// Endings are compared without letter case; a folder that cannot be read
// has none.
std::vector<Sidecar> findSidecars(const std::string& source);

}  // namespace vexa::cli

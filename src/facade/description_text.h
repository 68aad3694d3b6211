// A media description as text and back, for stores of descriptions: every
// property with its type tag, of the file, its tags and each stream.
#pragma once

#include <optional>
#include <string>

#include "facade/known_reads.h"

namespace vexa {

std::string descriptionText(const KnownRead& read);
// None when `text` is not one descriptionText wrote.
std::optional<KnownRead> descriptionFromText(const std::string& text);

}  // namespace vexa

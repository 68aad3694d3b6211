// A planned command as one line a POSIX shell runs as it stands: each
// argument quoted where the shell would otherwise read it differently.
#pragma once

#include <string>

#include "vexa/converter_interface.h"

namespace vexa::cli {

// "abc" stays abc; "a b", "it's", "" and "$x" become 'a b', 'it'\''s', ''
// and '$x'.
std::string shellQuoted(const std::string& argument);

// The arguments quoted and joined by blanks, " &" after a command that
// runs beside the next one.
std::string shellLine(const PlannedCommand& command);

}  // namespace vexa::cli

// What a named quality level means on an encoder's own scale, as
// `vexa destinations DEST --json` tells it.
#pragma once

#include <string>

namespace vexa::test {

// The value of quality `level` ("low", "high" ...) on the scale of `codec`
// for `destination`; "" when the destination does not say.
std::string qualityLevel(const std::string& destination, const std::string& codec,
                         const std::string& level);

}  // namespace vexa::test

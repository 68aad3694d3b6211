/*
 * Hands out VEXA_VERSION_STRING through a function, as a plain C string.
 */
#include "vexa/version.h"

namespace vexa {

const char* version() { return VEXA_VERSION_STRING; }

}  // namespace vexa

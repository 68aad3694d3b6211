#include "definition/definition.h"

namespace vexa {

// Placeholder until the grammar lands.
bool VXDefinition::parse(const char* path) {
  errorText = "definition parser not built yet";
  return false;
}

}  // namespace vexa

// Checks the definition file the installed library loads, through its
// public API only; prints the file's path and the first line of its dump,
// or the error text. Compiled as C++17 so that the public headers are shown
// not to need more.
#include <cstdio>
#include <string>

#include "vexa/definition_check.h"

int main() {
  std::string path = vexa::definitionFilePath("");
  vexa::DefinitionCheck check = vexa::checkDefinition(path);
  if (!check.ok) {
    std::printf("%s: %s\n", path.c_str(), check.errorText.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", path.c_str(), check.dump.substr(0, check.dump.find('\n')).c_str());
  return 0;
}

#include "vexa/definition_check.h"

#include <sys/stat.h>

#include "base/build_paths.h"
#include "definition/definition.h"

namespace vexa {
namespace {

bool isFile(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

constexpr const char* kDefinitionFileName = "converter-definition.vexacnv";

}  // namespace

DefinitionCheck checkDefinition(const std::string& path) {
  DefinitionCheck check;
  VXDefinition definition;
  check.ok = definition.parse(path.c_str());
  if (check.ok) {
    check.dump = definition.dump();
  } else {
    check.errorText = definition.errorText;
  }
  return check;
}

std::string definitionFilePath(const std::string& hostDefinitionFile) {
  if (isFile(hostDefinitionFile)) return hostDefinitionFile;
  std::string installed = std::string(VEXA_INSTALL_DATA_DIR) + "/" + kDefinitionFileName;
  if (isFile(installed)) return installed;
  return std::string(VEXA_SOURCE_DATA_DIR) + "/" + kDefinitionFileName;
}

}  // namespace vexa

#include "vexa/definition_check.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "base/build_paths.h"
#include "base/own_location.h"
#include "definition/definition.h"

namespace vexa {
namespace {

bool isFile(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

constexpr const char* kDefinitionFileName = "converter-definition.vexacnv";

// The data folder of the tree the library was installed into, found from the
// library's own location: an install under another --prefix than the one
// configured still finds its own definition. Empty when not known.
std::string dataDirBesideLibrary() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&definitionFilePath), &info) == 0 || !info.dli_fname) {
    return std::string();
  }
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  if (slash == std::string::npos) return std::string();
  return library.substr(0, slash) + "/" VEXA_LIBRARY_TO_DATA_DIR;
}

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
  std::string beside = dataDirBesideLibrary();
  if (!beside.empty() && isFile(beside + "/" + kDefinitionFileName)) {
    return beside + "/" + kDefinitionFileName;
  }
  std::string installed = std::string(VEXA_INSTALL_DATA_DIR) + "/" + kDefinitionFileName;
  if (!underWorldWritableFolder(VEXA_INSTALL_DATA_DIR) && isFile(installed)) return installed;
  if (runsFromBuildTree()) return std::string(VEXA_SOURCE_DATA_DIR) + "/" + kDefinitionFileName;
  // Named in the error that follows: where an installed library looks.
  return beside.empty() ? installed : beside + "/" + kDefinitionFileName;
}

}  // namespace vexa

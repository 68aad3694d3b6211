// libFuzzer target: any bytes as the preference file read as some
// preferences or none, never a crash, a hang or a leak; and a value stored
// into that file always reads back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "vexa/diagnostics.h"
#include "vexa/preferences.h"

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vexa::setLogSink(vexa::discardingSink());
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-preferences-fuzz-XXXXXX";
  if (!::mkdtemp(folder.data())) std::abort();
  gFile = folder + "/preferences.json";
  vexa::setPreferencesFile(gFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(gFile.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  for (const char* key : {"preserve.timestamps", "deinterlace", "a", ""}) {
    (void)vexa::getPreference(key);
    (void)vexa::getBoolPreference(key);
  }
  if (!vexa::setPreference("fuzz.written", 2.5)) std::abort();
  auto value = vexa::getPreference("fuzz.written");
  if (!value || std::get<double>(*value) != 2.5) std::abort();
  return 0;
}

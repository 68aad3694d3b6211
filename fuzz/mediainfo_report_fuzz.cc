// Any text given to the mediainfo report parser must come back as a
// description, and its dump must be readable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/media_reader.h"
#include "vexa/diagnostics.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vexa::VXMediaInfoPtr info = vexa::VXMediaReader::parseResult(text);
  if (!info) __builtin_trap();
  info->dump();
  for (auto& video : info->videoStreams) {
    video->getWidth();
    video->getHeight();
  }
  return 0;
}

// Collects what the definition code writes to the diagnostic stream (the
// scanner's echo, the "Error #" line, the destination checks) for as long
// as it lives, in place of standard output.
#pragma once

#include <string>
#include <string_view>

#include "vexa/diagnostics.h"

namespace vexa::test {

class DiagCapture {
 public:
  DiagCapture() {
    setDiagnosticSink([this](std::string_view text) { text_.append(text); });
  }
  ~DiagCapture() { setDiagnosticSink(nullptr); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vexa::test

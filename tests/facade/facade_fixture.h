// A fresh facade with a recording delegate, the log captured, engine
// diagnostics silenced and a preference file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "recording_delegate.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"
#include "vexa/diagnostics.h"
#include "vexa/preferences.h"

namespace vexa::test {

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](std::string_view text) {
      std::lock_guard<std::mutex> guard(logMutex);
      log += text;
    });
    setDiagnosticSink(discardingSink());
    setPreferencesFile(dir.file("preferences.json"));
  }
  void TearDown() override {
    setToolDirectories({});
    setLogSink(nullptr);
  }
  std::string logText() {
    std::lock_guard<std::mutex> guard(logMutex);
    return log;
  }

  TempDir dir;
  std::mutex logMutex;
  std::string log;  // GUARDED_BY(logMutex)
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<ConverterInterface> facade = ConverterInterface::create(delegate);
};

}  // namespace vexa::test

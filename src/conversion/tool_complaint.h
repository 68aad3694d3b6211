// What a failed tool said last about why: the last line of its output that
// is neither progress nor a description of its inputs and outputs, kept so
// that "ffmpeg failed with status 1" can say why without -v.
#pragma once

#include <string>

namespace vexa {

class ToolComplaint {
 public:
  // A run of `tool` starts: what an earlier run said is forgotten.
  void start(const std::string& tool);
  // A chunk of the running tool's output, split anywhere.
  void take(const std::string& tool, const std::string& text);
  // The last meaningful line `tool` gave in its latest run, one line of at
  // most kLimit characters with control characters escaped; a leading
  // "PATH: " is moved to the end as "(NAME)". Empty when it gave none.
  std::string said(const std::string& tool) const;

  static constexpr size_t kLimit = 200;

 private:
  void line(const std::string& text);

  std::string tool_;
  std::string partial_;  // the start of a line whose end has not come
  std::string last_;
  bool finished_ = false;  // the run said it wrote its output
};

}  // namespace vexa

#include "conversion/tool_complaint.h"

#include <cstdio>

namespace vexa {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Lines that tell how a run goes, not why it stopped: progress (ffmpeg's
// and the helper encoders' "Completed ..."), the banner, the inputs,
// outputs and stream mapping, and
// ffmpeg's closing "Conversion failed!" that follows its reason.
bool tellsNothing(const std::string& line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return true;
  if (line.find("time=") != std::string::npos) return true;
  for (const char* prefix :
       {"frame=", "size=", "ffmpeg version", "Input #", "Output #", "Stream mapping", "Press [q]",
        "Completed ", "Conversion failed", "Exiting normally"}) {
    if (startsWith(line, prefix)) return true;
  }
  return false;
}

// "./a/sub.srt: Invalid data ..." reads "Invalid data ... (sub.srt)": the
// reason first, and the file by its name (a path may be a private copy).
std::string reasonFirst(const std::string& line) {
  size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0) return line;
  std::string path = line.substr(0, colon);
  if (path.find('/') == std::string::npos || path.find(' ') != std::string::npos) return line;
  return line.substr(colon + 2) + " (" + path.substr(path.rfind('/') + 1) + ")";
}

std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void ToolComplaint::start(const std::string& tool) {
  tool_ = tool;
  partial_.clear();
  last_.clear();
  finished_ = false;
}

void ToolComplaint::take(const std::string& tool, const std::string& text) {
  if (tool != tool_) start(tool);
  partial_ += text;
  size_t begin = 0;
  for (size_t end; (end = partial_.find_first_of("\r\n", begin)) != std::string::npos;
       begin = end + 1) {
    line(partial_.substr(begin, end - begin));
  }
  partial_.erase(0, begin);
  // A tool that never ends its line is not kept whole.
  if (partial_.size() > 4 * kLimit) partial_.erase(0, partial_.size() - 4 * kLimit);
}

void ToolComplaint::line(const std::string& text) {
  // ffmpeg's summary of what it wrote ("video:21kB audio:17kB ...") ends a
  // run that went well: what it says before is no complaint, and after it
  // come only the encoders' statistics.
  if (startsWith(text, "video:")) {
    finished_ = true;
    last_.clear();
  }
  if (!finished_ && !tellsNothing(text)) last_ = text;
}

std::string ToolComplaint::said(const std::string& tool) const {
  if (tool != tool_) return "";
  std::string last = last_;
  if (!finished_ && !tellsNothing(partial_)) last = partial_;  // the tool's last words, unended
  std::string text = escaped(reasonFirst(last));
  if (text.size() > kLimit) {
    size_t cut = kLimit - 3;
    // Not inside a character of several bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

}  // namespace vexa

/*
 * Turns typed values into text on their way into a property map and parses them again on their way
 * out. The setters end in the one that takes a tag, and the getters go through lookUp, whose
 * insertion is why they are not const. No getter here consults the tag, so a value can be written
 * as one type and read as another. Displayed dimensions and a missing frame rate are worked out
 * from stored properties.
 */
#include "media/info.h"

#include <cstdio>

#include "base/diagnostics.h"
#include "language/language.h"
#include "media/text_helpers.h"
#include "task/tool_argument.h"
#include "vexa/held_source.h"

namespace vexa {

namespace {

// Reading an absent name records it with empty text: later presence tests
// and dumps see every property that anyone has asked for.
const std::string& lookUp(std::map<std::string, std::pair<int, std::string>>& properties,
                          const std::string& name) {
  return properties[name].second;
}

}  // namespace

void VXInfo::setProperty(const std::string& name, const std::string& text) {
  setProperty(INFO_STRING, name, text);
}

void VXInfo::setProperty(int tag, const std::string& name, const std::string& text) {
  properties[name] = {tag, text};
}

void VXInfo::setProperty(const std::string& name, int value) {
  setProperty(INFO_STRING, name, std::to_string(value));
}

void VXInfo::setProperty(const std::string& name, double value) {
  // Six significant digits survive: 12345.678 is stored as "12345.7", and that is what a later
  // read gives.
  setProperty(INFO_DOUBLE, name, formatString("%g", value));
}

void VXInfo::setProperty(const std::string& name, long long value) {
  setProperty(INFO_LONG, name, std::to_string(value));
}

void VXInfo::setProperty(const std::string& name, VXDate value) {
  setProperty(INFO_DATE, name, std::to_string(value.value));
}

void VXInfo::setProperty(const std::string& name, bool value) {
  setProperty(INFO_BOOL, name, std::string(value ? "1" : "0"));
}

std::string VXInfo::getStringValue(const std::string& name) { return lookUp(properties, name); }

double VXInfo::getDoubleValue(const std::string& name) {
  return toDouble(lookUp(properties, name));
}

int VXInfo::getIntValue(const std::string& name) { return toInteger(lookUp(properties, name)); }

bool VXInfo::getBoolValue(const std::string& name) {
  return toInteger(lookUp(properties, name)) != 0;
}

long long VXInfo::getLongValue(const std::string& name) { return toLong(lookUp(properties, name)); }

VXDate VXInfo::getDateValue(const std::string& name) { return VXDate{getLongValue(name)}; }

std::string VXInfo::mapLanguage(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    // Bytes outside A to Z, those of UTF-8 sequences included, pass unchanged whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Language::mapLanguage(lower);
}

std::string VXInfo::dump() {
  std::string out;
  for (const auto& [name, entry] : properties) {
    out += name;
    out += " = ";
    out += entry.second;
    out += "\n";
  }
  return out;
}

int VXVideoInfo::getWidth() {
  double rotation = getRotation();
  // The stored width stays as it was set: 1920 by 1080 with rotation 90 reads as 1080 wide. The
  // comparison is exact, so -90 or 450 does not swap.
  return (rotation == 90.0 || rotation == 270.0) ? getIntValue("height") : getIntValue("width");
}

int VXVideoInfo::getHeight() {
  double rotation = getRotation();
  return (rotation == 90.0 || rotation == 270.0) ? getIntValue("width") : getIntValue("height");
}

void VXVideoInfo::updateFPS() {
  if (getFPS() != 0) return;
  long long frames = getFrameCount();
  double duration = getDuration();
  // 300 frames over 10 seconds give 30. A result above kMaxFrameRate makes setFPS erase the
  // property, so the rate stays unknown.
  if (frames >= 1 && duration > 0) setFPS(static_cast<double>(frames) / duration);
}

VXVideoInfo* VXMediaInfo::add_video() {
  diagWrite("VXVideoInfo:: Add Video\n");
  // The vector owns the stream and the caller gets a plain pointer, which stays valid when the
  // vector grows but not once the stream is removed.
  videoStreams.push_back(std::make_shared<VXVideoInfo>());
  return videoStreams.back().get();
}

VXAudioInfo* VXMediaInfo::add_audio() {
  audioStreams.push_back(std::make_shared<VXAudioInfo>());
  return audioStreams.back().get();
}

VXSubtitleInfo* VXMediaInfo::add_subtitle() {
  subtitleStreams.push_back(std::make_shared<VXSubtitleInfo>());
  return subtitleStreams.back().get();
}

std::string VXMediaInfo::dump() {
  std::string out = "Media Info\n" + VXInfo::dump();
  auto dumpStreams = [&out](const char* heading, auto& streams) {
    for (auto& stream : streams) {
      out += heading;
      // This read comes before the stream's own dump, so a stream without a number still lists an
      // empty "streamno" there.
      out += std::to_string(stream->getStreamNumber());
      out += "\n";
      out += stream->dump();
    }
  };
  dumpStreams("\nVideo Info #", videoStreams);
  dumpStreams("\nAudio Info #", audioStreams);
  dumpStreams("\nSubtitle Info #", subtitleStreams);
  return out;
}

std::string VXMediaInfo::toolPath() {
  return held ? held->toolPath() : toolPathArgument(getFullPath());
}

int VXMediaInfo::heldDescriptor() const { return held ? held->descriptor() : -1; }

}  // namespace vexa

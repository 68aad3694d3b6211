// Small builders for conversion tests: attribute maps, rule expressions,
// in-memory definitions and hand-made media descriptions.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "attribute/attribute_map.h"
#include "conversion/conversion.h"
#include "conversion/map_context.h"
#include "definition/definition.h"
#include "expression/expression.h"
#include "media/info.h"

namespace vexa::test {

// Shared pointers, because attribute maps hold their values that way. The expression builders
// below take raw pointers instead, so num and str do not fit there.
inline VXAttributePtr num(double v) { return std::make_shared<VXAttributeNumber>(v); }
inline VXAttributePtr str(const std::string& v) { return std::make_shared<VXAttributeString>(v); }
inline VXAttributePtr fn(const std::string& name, const std::string& a) {
  return std::make_shared<VXAttributeFunction>(name, a);
}
inline VXAttributePtr fn(const std::string& name, const std::string& a, const std::string& b) {
  return std::make_shared<VXAttributeFunction>(name, a, b);
}

// Lets a test write a map in place, as in attrs({{"codec", str("aac")}, {"debug",
// str("stereo")}}).
inline VXAttributeMap attrs(std::initializer_list<std::pair<std::string, VXAttributePtr>> list) {
  VXAttributeMap map;
  for (const auto& [name, value] : list) map.set(name, value);
  return map;
}

// name = value (the right side is taken over).
inline VXExpression* is(const std::string& name, VXAttribute* value) {
  return new VXExpression(new VXPredicate(name, PRED_EQ, value));
}
// Compares with a text. A string literal as second argument picks this overload, since it does not
// convert to a VXAttribute pointer.
inline VXExpression* is(const std::string& name, const std::string& text) {
  return is(name, new VXAttributeString(text));
}
// Accepts whatever value the name has, so a pair using it also takes codecs that the definition
// does not list. Each call makes a new expression; give it to one pair only.
inline VXExpression* any(const std::string& name) { return is(name, new VXAttributeWildcard()); }
inline VXExpression* lessThan(const std::string& name, double v) {
  return new VXExpression(new VXPredicate(name, PRED_LT, new VXAttributeNumber(v)));
}
// A single-attribute truth test: PARAM(x), ifmatch(x).
inline VXExpression* truth(VXAttribute* value) { return new VXExpression(new VXPredicate(value)); }
inline VXExpression* both(VXExpression* a, VXExpression* b) {
  return new VXExpression(a, EXPR_AND, b);
}

// Fills a definition through its building operations, as the parser does.
class DefinitionBuilder {
 public:
  // Only a reference is kept, so the definition has to outlive the builder. The builder itself may
  // be a temporary, because all its work lands in the definition.
  explicit DefinitionBuilder(VXDefinition& d) : d_(d) {}

  DefinitionBuilder& destination(const std::string& code, VXAttributeMap properties = {}) {
    // The properties call names no destination and applies to the one just added, so the two calls
    // belong together in this order.
    d_.add_destination(code);
    d_.add_destination_properties(properties);
    return *this;
  }
  DefinitionBuilder& container(const std::string& name, std::vector<std::string> extensions,
                               VXAttributeMap properties = {}) {
    d_.add_container(name, extensions, properties);
    return *this;
  }
  // The patterns are the raw names found in media files, and name is what rules compare with: avc1
  // is seen as h264. The defaults are stored as the codec's option named default.
  DefinitionBuilder& codec(const std::string& name, std::vector<std::string> patterns,
                           VXAttributeMap defaults = {}) {
    d_.add_codec(name, patterns);
    d_.add_codec_option(name, "default", defaults);
    return *this;
  }
  DefinitionBuilder& parameter(const std::string& name, VXAttributeMap properties = {}) {
    d_.add_parameter(name, properties);
    return *this;
  }
  // Opens a new entry, and the pair calls that follow go into it until the next entry call.
  // Calling pair before any entry would leave the rule without a place.
  DefinitionBuilder& entry(std::vector<std::string> destinations) {
    d_.start_rules_entry();
    for (const std::string& code : destinations) d_.add_rule_destination(code);
    return *this;
  }
  // Adds one rule to the open entry: type and condition first, then the targets in order, and the
  // name last. The definition works on its current rule, so these calls cannot be reordered.
  DefinitionBuilder& pair(const std::string& type, VXExpression* from,
                          std::vector<VXAttributeMap> targets, const std::string& name = "") {
    d_.start_rule_from(type);
    d_.end_rule_from(from);
    for (const VXAttributeMap& target : targets) {
      // The definition hands out an empty target, which is filled here and given back to close it.
      VXAttributeMap* map = d_.start_rule_to();
      *map = target;
      d_.end_rule_to(map);
    }
    // Without a name, ifmatch in a later rule cannot refer to this one.
    if (!name.empty()) d_.name_rule(name);
    return *this;
  }

 private:
  VXDefinition& d_;
};

// The codecs and containers most tests share.
inline void addStandardCodecs(VXDefinition& d) {
  // Tests depend on these entries: m4v counts as mp4, and avi is marked illegal, so a file of that
  // type is refused before any rule is tried. The temporary builder lives until the end of the
  // whole chain.
  DefinitionBuilder(d)
      .container("mp4", {"mp4", "m4v"}, attrs({{"workingextension", str("mov")}}))
      .container("mov", {"mov"})
      .container("avi", {"avi"}, attrs({{"illegal", num(1)}}))
      .container("mkv", {"mkv", "matroska"})
      .codec("h264", {"avc1", "AVC", "h264"},
             attrs({{"vcodec", str("libx264")}, {"ffmpeg", str("-preset fast -b 800k -s $size")}}))
      .codec("mpeg4", {"mp4v", "MPEG-4 Visual"},
             attrs({{"vcodec", str("mpeg4")},
                    {"ffmpeg", str("-q 5")},
                    {"ffmpeg-copy", str("-tag xvid")}}))
      .codec("aac", {"AAC", "mp4a"},
             attrs({{"acodec", str("aac")}, {"ffmpeg", str("-b $bits -ac $channels")}}))
      .codec("ac3", {"AC-3", "ac3"}, attrs({{"acodec", str("ac3")}, {"ffmpeg", str("-b $bits")}}))
      .codec("mov_text", {"tx3g", "mov_text"}, attrs({{"scodec", str("mov_text")}}))
      .codec("srt", {"UTF-8", "subrip"}, attrs({{"scodec", str("srt")}}));
}

// Describes a file without streams. The path is only text, so no such file has to exist; add the
// streams with the helpers below.
inline VXMediaInfoPtr makeMedia(const std::string& path, const std::string& containerType,
                                double seconds = 60.0) {
  auto media = std::make_shared<VXMediaInfo>();
  media->setFullPath(path);
  media->setContainerType(containerType);
  media->setDuration(seconds);
  return media;
}

// Appends a video stream; the order of the add calls is the stream order. The returned pointer
// lets a test set more, such as setInterlaced, and must not be deleted.
inline VXVideoInfo* addVideo(VXMediaInfo& media, const std::string& codec, int w, int h,
                             double fps = 25.0) {
  VXVideoInfo* video = media.add_video();
  video->setCodec(codec);
  video->setWidth(w);
  video->setHeight(h);
  video->setFPS(fps);
  return video;
}

// Stereo at 128000 bits per second and 48000 Hz unless told otherwise; movie() asks for 6 channels
// on its second audio stream.
inline VXAudioInfo* addAudio(VXMediaInfo& media, const std::string& codec, int channels = 2,
                             long long bitrate = 128000, long long samplerate = 48000) {
  VXAudioInfo* audio = media.add_audio();
  audio->setCodec(codec);
  audio->setChannels(channels);
  audio->setBitRate(bitrate);
  audio->setSampleRate(samplerate);
  return audio;
}

inline VXSubtitleInfo* addSubtitle(VXMediaInfo& media, const std::string& codec) {
  VXSubtitleInfo* subtitle = media.add_subtitle();
  subtitle->setCodec(codec);
  return subtitle;
}

}  // namespace vexa::test

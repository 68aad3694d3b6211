// Why the plan converts a stream instead of copying it, in words a user can
// act on, and the plan as text: the reasons come from the same checks the
// copy-or-convert decision makes, so the two cannot disagree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/conversion_values.h"
#include "media/text_helpers.h"

namespace vexa {

namespace {

// Puts into words why a stream is converted, copied or dropped. The two conversionCause methods
// test the possible causes in a fixed order and return the first that applies; empty text means
// none of them calls for re-encoding. Where the cause lies in the rules, ruleReason goes back to
// the matched entry and looks for the condition that kept the stream from being copied.
// decisionText prints the finished decisions, followed by notes on overrides and tags, so
// decisions, usedOverrides and tagPlan must be filled before it is called.
bool isSet(const VXAttributeMap& target, const char* name) {
  VXAttributePtr value = target.get(name);
  return value && value->boolValue();
}

// A rule value as people write it: 2, not 2.000000.
std::string valueText(const VXAttribute& value) {
  // %g keeps six significant digits: 48000 prints in full, while 1234567 becomes 1.23457e+06.
  if (value.type == ATTR_NUMBER) return formatString("%g", value.numberValue());
  return value.stringValue();
}

// Rebuilds a condition as text from its tree. Each two-sided node gets its own brackets, so the
// grouping stays clear without knowing operator precedence.
std::string conditionText(const VXExpression& e) {
  if (e.predicate) {
    const VXPredicate& p = *e.predicate;
    std::string right = p.right ? valueText(*p.right) : "NULL";
    return p.op == PRED_NULL ? right : p.left + " " + p.operatorString() + " " + right;
  }
  if (e.left && e.right) {
    return "(" + conditionText(*e.left) + " " + e.operatorString() + " " + conditionText(*e.right) +
           ")";
  }
  // An operator with one operand may hold it on either side.
  const VXExpression* only = e.left ? e.left.get() : e.right.get();
  return only ? e.operatorString() + " " + conditionText(*only) : e.operatorString();
}

// The operands of a chain of ANDs (a pair's comma-separated conditions).
void collectConjuncts(const VXExpression& e, std::vector<const VXExpression*>& out) {
  // Only a full AND is taken apart; anything else stays whole. "a AND (b OR c) AND d" gives a,
  // then b OR c, then d, and ruleReason relies on this left-to-right order to name the first
  // failure. The pointers are valid only as long as the expression.
  if (!e.predicate && e.op == EXPR_AND && e.left && e.right) {
    collectConjuncts(*e.left, out);
    collectConjuncts(*e.right, out);
  } else {
    out.push_back(&e);
  }
}

// One test of the codec anywhere in the tree is enough, so an OR that mixes codec and width counts
// as a codec test.
bool testsCodec(const VXExpression& e) {
  if (e.predicate) return e.predicate->left == "codec";
  return (e.left && testsCodec(*e.left)) || (e.right && testsCodec(*e.right));
}

// The target codec's name of a rule target: "h264" for h264(high).
std::string targetCodecName(const VXAttributeMap& target) {
  VXAttributePtr codec = target.get("codec");
  if (!codec) return "";
  // The cast is valid only after the type check. For a function the name alone is the codec; its
  // arguments are left out.
  if (codec->type == ATTR_FUNCTION) return static_cast<const VXAttributeFunction&>(*codec).name;
  return codec->stringValue();
}

// Joins the arguments of a limit function: 1920 and 1080 with "x" give "1920x1080", the form
// sizeLimitsExceeded reads back. A target without the key, or with a plain value there, gives
// empty text.
std::string limitText(const VXAttributeMap& target, const char* key, const char* separator) {
  VXAttributePtr limit = target.get(key);
  if (!limit || limit->type != ATTR_FUNCTION) return "";
  std::string text;
  for (const std::string& arg : static_cast<const VXAttributeFunction&>(*limit).args) {
    text += (text.empty() ? "" : separator) + arg;
  }
  return text;
}

// "override NAME=VALUE" of an override the host set.
std::string overrideText(VXExternalContext& context, const std::string& name) {
  // The override must be set, as its value is used without a check; callers ask hasOverrideValue
  // first.
  return "override " + name + "=" + context.getOverrideValue(name)->stringValue();
}

// False for a number off the codec's scale for `name` (a copied MPEG-4
// stream in Matroska, given a quality meant for H.264): re-encoding with it
// would fail, so the stream stays copied.
bool onScale(const VXCodec& codec, const std::string& name, const std::string& value) {
  VXAttributePtr scale = codec.getAttribute(name + "-scale");
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  // Only a plain number can be off the scale. A word such as "medium", a number with text after
  // it, or a codec without a scale passes.
  if (!scale || end == value.c_str() || *end != '\0') return true;
  double lowest = 0, highest = 0;
  if (std::sscanf(scale->stringValue().c_str(), "%lf %lf", &lowest, &highest) != 2) return true;
  // Both ends belong to the scale: with "0 51", 51 is accepted and 52 is not.
  return number >= lowest && number <= highest;
}

}  // namespace

const std::vector<std::string>& overrideNames() {
  // The list is never destroyed, so the reference stays valid even while other static objects are
  // torn down at exit.
  static const auto& names = *new const std::vector<std::string>{
      "aspect", "bits", "channels", "crop", "fps", "pad", "samplerate", "size"};
  return names;
}

// Gives a reason only if the value applies to this destination, the context reports it as asked
// for, the encoder's template contains the placeholder, and the number is on the codec's scale.
// Failing one of these moves on from quality to speed; if both are named, only quality is
// reported.
std::string VXConversion::askedPictureChange(const VXCodec& codec,
                                             const std::string& flavour) const {
  VXAttributePtr keep = hostParameterValue("copy-when-fit");
  if (keep && keep->boolValue()) return "";
  VXAttributePtr ffmpeg = codec.getAttribute("ffmpeg", flavour);
  std::string placeholders = ffmpeg ? ffmpeg->stringValue() : "";
  for (const char* name : {"quality", "speed"}) {
    VXAttributePtr value = hostParameterValue(name);
    // pContext is not checked because hostParameterValue returns null without a context, and the
    // test of value then ends the condition before the call.
    if (!value || !pContext->isAskedParameter(name) ||
        placeholders.find("$" + std::string(name)) == std::string::npos) {
      continue;
    }
    if (!onScale(codec, name, argumentText(*value))) continue;
    return std::string(name) + " " + argumentText(*value) +
           " asked for: a copy would keep the source's (copy-when-fit keeps it)";
  }
  return "";
}

std::string VXConversion::sizeLimitsExceeded(VXVideoInfo& video,
                                             const VXAttributeMap& target) const {
  // Comparing longer and shorter sides makes the limits independent of orientation: a 1080x1920
  // portrait picture fits a limit of 1920x1080.
  int longer = std::max(video.getWidth(), video.getHeight());
  int shorter = std::min(video.getWidth(), video.getHeight());
  std::string over;
  // The destination's "limit(long, short)", then the host's max-size box:
  // the plan names each one the picture does not fit.
  std::string limit = limitText(target, "size", "x");
  int limitLong = 0, limitShort = 0;
  // Both numbers must be read. A target without a size limit gives empty text, sscanf then does
  // not return 2, and limitLong and limitShort are not used.
  if (std::sscanf(limit.c_str(), "%dx%d", &limitLong, &limitShort) == 2 &&
      (longer > limitLong || shorter > limitShort)) {
    over = "the limit " + limit;
  }
  int boxLong = 0, boxShort = 0;
  // A max-size of "720" leaves the long side unbounded, so a 1920x1080 picture exceeds it through
  // its shorter side, 1080. If it is over the destination's limit as well, the text joins the two
  // with "and".
  if (maxSizeBox(boxLong, boxShort) && (longer > boxLong || shorter > boxShort)) {
    // Cannot be null here: maxSizeBox returns true only after reading the same host value.
    VXAttributePtr asked = hostParameterValue("max-size");
    over += (over.empty() ? "" : " and ") + std::string("max-size ") + asked->stringValue();
  }
  return over.empty() ? "the limit " + limit : over;
}

// The first cause found wins, so the order decides what the user is told: a picture over the size
// limit under a rule that also forces conversion is explained by its size. A new cause must be
// placed with that in mind.
std::string VXConversion::conversionCause(VXVideoInfo& video, const VXAttributeMap& target,
                                          const VXCodec& codec, const std::string& flavour) {
  if (bForce) return "conversion forced";
  int width = 0, height = 0;
  // The new size is not used here; only the answer that it differs matters.
  if (recalculateSize(video, target, &width, &height)) {
    if (pContext && pContext->hasOverrideValue("size")) return overrideText(*pContext, "size");
    return formatString("size %dx%d over %s", video.getWidth(), video.getHeight(),
                        sizeLimitsExceeded(video, target).c_str());
  }
  if (recalculateFPS(video, target)) {
    if (pContext && pContext->hasOverrideValue("fps")) return overrideText(*pContext, "fps");
    return "frame rate " + exactFrameRate(video.getFPS()).text() + " over the limit " +
           limitText(target, "fps", ",");
  }
  if (clipsSidecar()) return "a clip with subtitle files: a copy would not keep in step with them";
  if (isSet(target, "force")) return ruleReason("video", video, target, true);
  if (std::string rate = askedRateText(); !rate.empty()) {
    return rate + " asked for: a copy would keep the source's rate";
  }
  if (std::string asked = askedPictureChange(codec, flavour); !asked.empty()) return asked;
  if (cutsVideo() && !bKeyframeCut) {
    // An empty answer means the cut can be made while copying, so it is no cause. A keyframe cut
    // skips this question altogether.
    std::string why = smartCutProblem(video);
    if (!why.empty()) {
      // A start after zero is named first, even if the clip also ends early: a start of 12.5 gives
      // "a cut at 12.500 s". With no start, the end of the clip is given.
      return formatString(
          "a %s at %.3f s: %s, so the whole video is re-encoded (a keyframe cut keeps the copy)",
          convertStart > 0 ? "cut" : "clip ending", convertStart > 0 ? convertStart : clipEnd(),
          why.c_str());
    }
  }
  // Re-encoding applies a rotation; a container that keeps the display
  // matrix of a copied stream needs none.
  if (video.getRotation() > 0 && !outputContainerHolds("rotation")) {
    return formatString("rotation %g: the %s output cannot carry it, so the picture is turned",
                        video.getRotation(), getExtension().c_str());
  }
  return "";
}

// Works like the video version, but a forced rule is reported ahead of the channel limit. Here,
// too, empty text means no cause was found.
std::string VXConversion::conversionCause(VXAudioInfo& audio, const VXAttributeMap& target,
                                          const VXCodec& codec, const std::string& flavour) {
  if (bForce) return "conversion forced";
  if (isSet(target, "force")) return ruleReason("audio", audio, target, true);
  double channels = 0;
  if (recalculateChannels(audio, target, &channels)) {
    return formatString("%d channels over the limit %g", audio.getChannels(), channels);
  }
  // The host's bit rate is one for stereo: a surround track passed
  // through (AC-3 5.1 beside a stereo AAC one) stays as it is.
  VXAttributePtr rate = hostParameterValue("audio-bitrate");
  if (rate && audio.getChannels() <= 2)
    return "audio-bitrate " + rate->stringValue() + " asked for";
  // An override re-encodes the stream only when the encoder's template
  // takes it; otherwise the stream is copied and the override reported
  // as not applied.
  VXAttributePtr ffmpeg = codec.getAttribute("ffmpeg", flavour);
  std::string placeholders = ffmpeg ? ffmpeg->stringValue() : "";
  for (const char* name : {"channels", "bits", "samplerate"}) {
    if (!pContext || !pContext->hasOverrideValue(name)) continue;
    if (placeholders.find("$" + std::string(name)) == std::string::npos) continue;
    return overrideText(*pContext, name);
  }
  return "";
}

// Needs the very target object stored in the rules: the pair is found by address, and a copy of
// the target would match nothing. Without a pair no entry is found either, and only the general
// sentences at the end remain. keepsCodec chooses between those two.
std::string VXConversion::ruleReason(const std::string& kind, VXInfo& stream,
                                     const VXAttributeMap& target, bool keepsCodec) {
  // The rule pair that holds `target`, and the rules entry that holds it.
  const VXConversionRulePair* pair = nullptr;
  for (const VXConversionRulePair* planned : streamRules) {
    if (!planned) continue;
    for (const VXAttributeMap& candidate : planned->to) {
      if (&candidate == &target) pair = planned;
    }
  }
  const VXConversionRule* entry = nullptr;
  for (const VXConversionRulePtr& rule : pDefinition->rules) {
    for (const VXConversionRulePairPtr& candidate : rule->pairs) {
      if (candidate.get() == pair) entry = rule.get();
    }
  }
  VXCodecPtr source = pDefinition->match_codec(stream.getStringValue("codec"));
  // A codec the definition does not know is shown by the name the stream itself gives.
  std::string sourceName = source ? source->name : stream.getStringValue("codec");

  // An earlier pair that would have copied the stream, whose codec tests
  // it passes: the first of its other conditions that fails says why.
  if (entry) {
    for (const VXConversionRulePairPtr& earlier : entry->pairs) {
      // Pairs after the matched one never had a chance at this stream, so only those before it can
      // explain the outcome.
      if (earlier.get() == pair) break;
      if (earlier->type != kind || !earlier->from || earlier->to.empty()) continue;
      const VXAttributeMap& copyTarget = earlier->to.front();
      std::string name = targetCodecName(copyTarget);
      VXCodecPtr kept = pDefinition->match_codec(name);
      // Both names are looked up in the definition before they are compared, so different
      // spellings that lead to the same codec entry count as the same codec.
      bool copies = name == "copy" || (source && kept && kept->name == source->name);
      if (!copies || isSet(copyTarget, "force")) continue;
      std::vector<const VXExpression*> conditions;
      collectConjuncts(*earlier->from, conditions);
      VXConversionValues values(kind, &stream, this);
      bool codecFits = true;
      const VXExpression* failed = nullptr;
      // The loop runs to the end even after a failure, since a later codec test can still show
      // that the pair was not meant for this stream. Take a pair asking for h264 and a width up to
      // 1920: an h264 stream 3840 wide passes the codec test, and the width condition is kept as
      // the one that failed.
      for (const VXExpression* condition : conditions) {
        bool holds = condition->test(&values);
        if (testsCodec(*condition)) {
          codecFits = codecFits && holds;
        } else if (!holds && !failed) {
          failed = condition;
        }
      }
      // A failed codec test means the pair concerns other streams; no failed condition means it
      // has nothing to explain. Either way the next earlier pair is tried.
      if (!codecFits || !failed) continue;
      std::string what;
      // Only a single comparison has one value to show, such as "width 3840, ". For a compound
      // condition the text starts with the destination and gives the condition alone.
      if (failed->predicate && !failed->predicate->left.empty()) {
        VXAttributePtr value = values.getLeft(failed->predicate->left);
        what = failed->predicate->left + " " + (value ? valueText(*value) : "unknown") + ", ";
      }
      return what + destination + " copies only " + conditionText(*failed);
    }
  }
  if (!keepsCodec) return destination + " does not copy " + sourceName;
  return "forced by the " + destination + " rule" +
         (pair && pair->from ? " for " + conditionText(*pair->from) : "");
}

std::string VXConversion::decisionText() const {
  std::string text;
  for (const VXStreamDecision& d : decisions) {
    // A file holds one cover, which has no stream code of its own.
    text += d.kind == "cover" ? std::string("cover: ")
                              : formatString("%s %d:%d: ", d.kind.c_str(), d.file, d.index);
    if (d.action == "copy") {
      text += d.codec.empty() ? "copy" : "copy " + d.codec;
      if (!d.reason.empty()) text += ": " + d.reason;
    } else if (d.action == "convert") {
      // A channel count of 0 is left out; 1 gives "(1 channel)" and 6 gives "(6 channels)".
      text +=
          "convert to " + d.codec +
          (d.channels > 0 ? formatString(" (%d channel%s)", d.channels, d.channels == 1 ? "" : "s")
                          : "") +
          ": " + d.reason;
    } else {
      // Any action other than "copy" and "convert" is printed as a drop.
      text += "drop: " + d.reason;
    }
    text += "\n";
  }
  for (const std::string& note : unusedOverrideNotes()) text += "note: " + note + "\n";
  for (const std::string& note : unheldTagNotes()) text += "note: " + note + "\n";
  for (const std::string& note : laterTagNotes()) text += "note: " + note + "\n";
  return text;
}

std::vector<std::string> VXConversion::laterTagNotes() const {
  if (!tagPlan) return {};
  std::string names;
  auto add = [&](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  // Freeform MP4 items all carry the atom "----", so their own name is shown instead; other items
  // are told apart by the atom.
  for (const Mp4TagItem& item : tagPlan->mp4Items) add(item.atom == "----" ? item.name : item.atom);
  for (const Id3Frame& frame : tagPlan->id3Frames) add(frame.id);
  if (names.empty()) return {};
  return {"tags added to the file after ffmpeg, whose writer leaves them out: " + names};
}

std::vector<std::string> VXConversion::unheldTagNotes() const {
  std::vector<std::string> notes;
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr held = container ? container->properties.get("tags") : nullptr;
  // Without a known container, or without a "tags" list on it, nothing can be said to be lost, so
  // there are no notes.
  if (!held) return notes;  // every tag
  std::vector<std::string> keys = parameterList(held->stringValue());
  VXMetaInfo& meta = sources[0]->meta;
  // Only tags the user edited are checked; tags merely carried over from the source are not
  // reported.
  for (const std::string& key : meta.edited) {
    if (meta.getStringValue(key).empty()) continue;  // a removal
    bool kept = std::any_of(keys.begin(), keys.end(),
                            [&](const std::string& name) { return matchName(name, key); });
    if (!kept) {
      notes.push_back("tag " + key + " is not kept: " + getExtension() + " files hold no such tag");
    }
  }
  return notes;
}

std::vector<std::string> VXConversion::unusedOverrideNotes() const {
  std::vector<std::string> notes;
  if (!pContext) return notes;
  for (const std::string& name : overrideNames()) {
    // usedOverrides must be filled before this runs, or each override that is set would be
    // reported as not applied.
    if (!pContext->hasOverrideValue(name) || usedOverrides.count(name)) continue;
    notes.push_back(overrideText(*pContext, name) +
                    " is not applied: no stream of this plan is encoded with it");
  }
  return notes;
}

}  // namespace vexa

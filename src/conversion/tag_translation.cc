/*
 * Turns a source's tags and the host's edits into a plan that splits them between ffmpeg's own
 * writer and the items or frames added after it. The edits are first merged into the source list,
 * so one pass then sees a single list in order. That pass drops empty and reader-only tags, sets
 * track and disc values aside, and hands the rest to a writer that picks a destination by family.
 * The numbers are written last, once both halves have had their chance to appear.
 */
#include "conversion/tag_translation.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace vexa {

namespace {

// The frames ffmpeg's ID3v2.4 writer writes as text frames when handed
// them under their own names; any other name it writes as a TXXX frame.
constexpr std::string_view kFfmpegId3Frames[] = {
    "TALB", "TBPM", "TCOM", "TCON", "TCOP", "TDLY", "TENC", "TEXT", "TFLT", "TIT1", "TIT2", "TIT3",
    "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TOWN", "TPE1", "TPE2", "TPE3",
    "TPE4", "TPOS", "TPUB", "TRCK", "TRSN", "TRSO", "TSRC", "TSSE", "TDEN", "TDOR", "TDRC", "TDRL",
    "TDTG", "TIPL", "TMCL", "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST"};

// Names outside the table that ffmpeg's MP4 writer writes itself.
constexpr std::string_view kFfmpegMp4Names[] = {
    "description",      "synopsis",     "show",          "episode_id", "network",
    "keywords",         "episode_sort", "season_number", "media_type", "hd_video",
    "gapless_playback", "creation_time"};

std::string lower(std::string_view text) {
  std::string result(text);
  // The cast matters: tolower is undefined for a negative char, which UTF-8 bytes can be.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// What makes two names one tag: the table's entry, or the name itself in
// any case.
std::string identity(const std::string& name) {
  // The \x01 prefix keeps table identities apart from plain lowercased names, so an unknown name
  // cannot pass for a table entry by spelling alone.
  if (const TagName* tag = findTagName(name)) return std::string("\x01") + tag->vorbis;
  return lower(name);
}

// The source's tags with the edits in place of those they name.
TagList edited(const TagList& source, const TagList& edits) {
  TagList tags = source;
  for (const auto& [name, value] : edits) {
    const std::string id = identity(name);
    auto same = [&](const auto& tag) { return identity(tag.first) == id; };
    auto first = std::find_if(tags.begin(), tags.end(), same);
    // A new tag goes to the end; a later edit of the same tag then finds it here and replaces it.
    if (first == tags.end()) {
      tags.emplace_back(name, value);
      continue;
    }
    *first = {name, value};
    // Later duplicates go too, or an edit with an empty value would let the next one show through.
    tags.erase(std::remove_if(std::next(first), tags.end(), same), tags.end());
  }
  return tags;
}

// A number and its total, from "n/N" or "n" and a total tag; the first of
// each counts.
struct Numbered {
  std::string number, total;
  // "3/12" gives number 3 and total 12; a later "5/10" changes neither. "/12" sets just the total.
  void take(const std::string& value) {
    const size_t slash = value.find('/');
    if (number.empty()) number = value.substr(0, slash);
    if (slash != std::string::npos && total.empty()) total = value.substr(slash + 1);
  }
  std::string joined() const { return total.empty() ? number : number + "/" + total; }
};

class Writer {
 public:
  explicit Writer(TagFamily family) : family(family) {}

  void known(const TagName& tag, const std::string& value) {
    const std::string name = tagNameIn(tag, family);
    switch (family) {
      case TagFamily::kVorbis:
        plan.ffmpeg.emplace_back(name, value);
        return;
      case TagFamily::kId3:
        if (name.starts_with("TXXX:")) {
          // Drops the five characters of "TXXX:", since the writer makes that frame itself from a
          // bare name.
          plan.ffmpeg.emplace_back(name.substr(5), value);
        } else if (std::find(std::begin(kFfmpegId3Frames), std::end(kFfmpegId3Frames), name) !=
                   std::end(kFfmpegId3Frames)) {
          plan.ffmpeg.emplace_back(name, value);
        } else {
          plan.id3Frames.push_back({name, value});
        }
        return;
      case TagFamily::kMp4:
        if (name.starts_with("----:")) {
          plan.mp4Items.push_back({"----", name.substr(5), value});
        } else if (*tag.ffmpeg) {
          plan.ffmpeg.emplace_back(tag.ffmpeg, value);
        } else {
          plan.mp4Items.push_back({name, "", value});
        }
        return;
    }
  }

  void unknown(const std::string& name, const std::string& value) {
    const bool ffmpegWrites = family != TagFamily::kMp4 ||
                              std::find(std::begin(kFfmpegMp4Names), std::end(kFfmpegMp4Names),
                                        lower(name)) != std::end(kFfmpegMp4Names);
    if (ffmpegWrites) {
      plan.ffmpeg.emplace_back(name, value);
    } else {
      plan.mp4Items.push_back({"----", name, value});
    }
  }

  // A total without a number is still written in Vorbis comments, but dropped for ID3 and MP4,
  // where "n/N" needs its n.
  void numbered(const TagName& tag, const TagName& totalTag, const Numbered& value) {
    if (value.number.empty() && value.total.empty()) return;
    if (family == TagFamily::kVorbis) {
      if (!value.number.empty()) known(tag, value.number);
      if (!value.total.empty()) known(totalTag, value.total);
    } else if (!value.number.empty()) {
      known(tag, value.joined());
    }
  }

  TagFamily family;
  TagPlan plan;
};

}  // namespace

TagPlan translateTags(const TagList& source, const TagList& edits, TagFamily family) {
  Writer writer(family);
  Numbered track, disc;
  std::set<std::string> seen;
  for (const auto& [name, value] : edited(source, edits)) {
    // Skipped before the duplicate check, so an empty COMMENT does not block a filled DESCRIPTION.
    if (value.empty() || isReaderOnlyTag(name)) continue;
    const TagName* tag = findTagName(name);
    // Compares addresses, so the lookup must return the very entries these accessors refer to.
    if (tag == &trackTag() || tag == &discTag()) {
      (tag == &trackTag() ? track : disc).take(value);
      continue;
    }
    if (tag == &trackTotalTag() || tag == &discTotalTag()) {
      std::string& total = (tag == &trackTotalTag() ? track : disc).total;
      // Shares the field that "n/N" fills, so whichever total comes first in the list wins.
      if (total.empty()) total = value;
      continue;
    }
    if (!seen.insert(identity(name)).second) continue;  // the first is kept
    if (tag) {
      writer.known(*tag, value);
    } else {
      writer.unknown(name, value);
    }
  }
  writer.numbered(trackTag(), trackTotalTag(), track);
  writer.numbered(discTag(), discTotalTag(), disc);
  // A member is not moved implicitly on return; without the move the lists would be copied.
  return std::move(writer.plan);
}

}  // namespace vexa

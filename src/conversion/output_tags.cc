// The tags of an output. Where its container declares a family of tag
// names, the main file's tags are read once by ffmpeg, renamed to that
// family's names (conversion/tag_translation.h) and handed to the writer
// one by one; what the writer cannot write as players read it is added to
// the written file afterwards. Elsewhere ffmpeg hands the tags on as it
// reads and writes them.
#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/tag_keys.h"
#include "conversion/working_files.h"
#include "media/id3_frames.h"
#include "media/mp4_tag_list.h"
#include "task/tool_argument.h"

namespace vexa {

namespace {

// A longer tag cannot go on the command line, where one argument holds at
// most 128 KiB.
constexpr size_t kLongestTagArgument = 100000;

// ffmpeg's ID3 reader skips MusicBrainz's unique file identifier (the
// recording's id), which is read here; any file may hold an ID3 tag.
void addUnreadFrames(VXMediaInfo& source, TagList& tags) {
  const int held = source.heldDescriptor();
  const std::string path =
      held >= 0 ? "/proc/self/fd/" + std::to_string(held) : source.getFullPath();
  for (const Id3Frame& frame : readId3Frames(path)) {
    if (frame.id.starts_with("UFID:")) tags.emplace_back(frame.id, frame.value);
  }
}

}  // namespace

bool VXConversion::sourceKeepsStreamTags() const {
  VXContainerPtr container = pDefinition->match_container(getSourceExtension());
  VXAttributePtr value = container ? container->properties.get("streamtags") : nullptr;
  return value && value->boolValue() && !sources[0]->audioStreams.empty();
}

std::optional<TagFamily> VXConversion::outputTagFamily() const {
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr value = container ? container->properties.get("tagnames") : nullptr;
  return value ? tagFamilyNamed(value->stringValue()) : std::nullopt;
}

const std::optional<TagList>& VXConversion::sourceTags() {
  if (bSourceTagsRead) return sourceTagList;
  bSourceTagsRead = true;
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-v",
                                   "quiet",    "-i",           sources[0]->toolPath()};
  if (sourceKeepsStreamTags()) args.insert(args.end(), {"-map_metadata", "0:s:a:0"});
  args.insert(args.end(), {"-f", "ffmetadata", "-"});
  VXRunTaskPtr task = makeTask("ffmpeg", 0);
  std::string text = task->runFull(args);
  if (task->lastStatus() == 0 && text.starts_with(";FFMETADATA1")) {
    sourceTagList = parseFfmetadata(text);
    addUnreadFrames(*sources[0], *sourceTagList);
  } else {
    logPrintf("The tags of %s cannot be read: they go as ffmpeg reads them",
              sources[0]->getFullPath().c_str());
  }
  return sourceTagList;
}

void VXConversion::add_tag_options(const std::vector<VXMediaInfoPtr>& inputs,
                                   std::vector<std::string>& args) {
  tagPlan.reset();
  VXMetaInfo& meta = sources[0]->meta;
  if (inputs.empty() || inputs[0] != sources[0]) {
    // An intermediate movie stands in for the main file as the first
    // input: it has none of its tags, which go as the reader read them.
    for (const char* key : kTagKeys) {
      if (!meta.hasProperty(key)) continue;
      args.push_back("-metadata");
      args.push_back(std::string(key) + "=" + meta.getStringValue(key));
    }
    return;
  }
  const bool coverComment = getEncoder() == "ffmpeg" && commentsCover(*sources[0]);
  if (coverComment) {
    // One input more, after the others; its one tag is added to the
    // others (ffmpeg merges mapped tags, keeping the first of a key).
    args.insert(args.end(), {"-f", "ffmetadata", "-i",
                             toolPathArgument(coverCommentFile.empty() ? kCoverCommentName
                                                                       : coverCommentFile)});
  }
  const std::string coverInput = formatString("%d", static_cast<int>(inputs.size()));
  if (std::optional<TagFamily> family = outputTagFamily(); family && sourceTags()) {
    TagList edits;
    for (const std::string& key : meta.edited) edits.emplace_back(key, meta.getStringValue(key));
    tagPlan = translateTags(*sourceTags(), edits, *family);
    // None of the tags as read, and, from a file that keeps them with its
    // audio stream, not that stream's either; the streams' other tags
    // (languages, titles) are copied as ever.
    args.insert(args.end(), {"-map_metadata:g", "-1"});
    if (sourceKeepsStreamTags()) args.insert(args.end(), {"-map_metadata:s:a", "-1"});
    if (coverComment) args.insert(args.end(), {"-map_metadata", coverInput});
    for (const auto& [name, value] : tagPlan->ffmpeg) {
      if (name.size() + value.size() >= kLongestTagArgument) {
        diagPrintf("note: tag %s is not kept: it is longer than a command line takes\n",
                   name.c_str());
        continue;
      }
      args.insert(args.end(), {"-metadata", name + "=" + value});
    }
    return;
  }
  // ffmpeg hands on every tag of the first input, under the names its
  // writer for the output's container gives them, and leaves out what that
  // container cannot hold. Ogg keeps a file's tags with its audio stream.
  if (sourceKeepsStreamTags() || coverComment) {
    args.push_back("-map_metadata");
    args.push_back(sourceKeepsStreamTags() ? "0:s:a:0" : "0");
  }
  if (coverComment) args.insert(args.end(), {"-map_metadata", coverInput});
  for (const std::string& key : meta.edited) {
    args.push_back("-metadata");
    args.push_back(key + "=" + meta.getStringValue(key));
  }
}

void VXConversion::add_tag_arguments(std::vector<std::string>& args) {
  if (tagPlan) {
    for (const auto& [name, value] : tagPlan->ffmpeg) {
      if (name.size() + value.size() < kLongestTagArgument) {
        args.insert(args.end(), {"-metadata", name, value});
      }
    }
    return;
  }
  args.insert(args.end(), {"-tags", sources[0]->toolPath()});
  if (sourceKeepsStreamTags()) args.push_back("-tags-from-stream");
  VXMetaInfo& meta = sources[0]->meta;
  for (const std::string& key : meta.edited) {
    args.insert(args.end(), {"-metadata", key, meta.getStringValue(key)});
  }
}

void VXConversion::addTagsAfterWriter(const std::string& path) {
  if (!tagPlan) return;
  std::string why;
  if (!tagPlan->mp4Items.empty()) why = addMp4TagItems(path, tagPlan->mp4Items);
  if (why.empty() && !tagPlan->id3Frames.empty()) why = addId3Frames(path, tagPlan->id3Frames);
  if (why.empty()) return;
  // The file as written is sound; only the tags its writer left out are
  // missing from it.
  logPrintf("Tags not added to %s: %s", path.c_str(), why.c_str());
  diagPrintf("note: the tags ffmpeg cannot write are not added: %s\n", why.c_str());
}

}  // namespace vexa

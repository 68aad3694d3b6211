// Reads the full report of mediainfo ("-f --Legacy"): section headers,
// then "key : value" lines, of which a fixed set per section kind counts.
// In the full report one key comes with several renderings of one value;
// the value tests let only the plain-number rendering through.
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "media/media_reader.h"
#include "media/report_scanner.h"
#include "media/text_helpers.h"

namespace vexa {

namespace {

enum class Section { General, Video, Audio, Text, Other, None };

// A section header is a kind word, optionally followed by " #" and the number
// of the stream of that kind. Sections of the kinds that describe no stream
// of ours (Image, Menu, ...) apply no keys: an mp3's cover image would
// otherwise overwrite its audio codec. Any other line without a colon (a
// wrapped tag value, say) is no header and is skipped (Section::None).
Section sectionOf(const std::string& line) {
  std::string_view kind = line;
  size_t hash = kind.rfind(" #");
  if (hash != std::string_view::npos && hash + 2 < kind.size() &&
      isInteger(std::string(kind.substr(hash + 2)))) {
    kind = kind.substr(0, hash);
  }
  if (kind == "General") return Section::General;
  if (kind == "Video") return Section::Video;
  if (kind == "Audio") return Section::Audio;
  if (kind == "Text") return Section::Text;
  for (std::string_view other : {"Image", "Menu", "Other", "Chapters"}) {
    if (kind == other) return Section::Other;
  }
  return Section::None;
}

bool isKey(const std::string& key, const char* name) { return matchName(key, name); }

// "6", "2 channels" and "8 / 6" all name the count first.
void applyChannels(VXAudioInfo& audio, const std::string& value) {
  if (isInteger(value)) {
    audio.setChannels(toInteger(value));
    return;
  }
  std::string first, second;
  if (scanText(value, "%s / %s", {&first, &second}) >= 1 && isInteger(first)) {
    audio.setChannels(toInteger(first));
  }
}

// Only "PPF" and a progressive rendering mark a stream as not interlaced.
// mediainfo writes "PPF" and then "Progressive", and the last line wins,
// so the word must be recognised in any letter case.
bool isProgressive(const std::string& value) {
  return value == "PPF" || matchName(value, "progressive");
}

void applyGeneral(VXMediaInfo& info, const std::string& key, const std::string& value) {
  if (isKey(key, "File extension")) {
    info.setContainerType(value);
  } else if (isKey(key, "File size")) {
    if (isInteger(value)) info.setFileSize(toLong(value));
  } else if (isKey(key, "Duration") || isKey(key, "PlayTime")) {
    if (isDouble(value)) info.setDuration(toDouble(value) / 1000);
  } else if (isKey(key, "Bit rate") || isKey(key, "Overall bit rate")) {
    // Newer mediainfo releases name the file's rate "Overall bit rate".
    if (isDouble(value)) info.setBitRate(toLong(value));
  } else if (isKey(key, "Writing Application")) {
    info.setApplication(value);
  } else if (isKey(key, "Writing Library")) {
    info.setLibrary(value);
  } else if (isKey(key, "Track name") || isKey(key, "Title") || isKey(key, "Movie name")) {
    // Music files name the title "Track name", films "Title" and "Movie
    // name"; the first one given wins.
    if (!info.meta.hasProperty("title")) info.meta.setTitle(value);
  } else if (isKey(key, "Performer") || isKey(key, "Artist")) {
    // Matroska's tag comes through under its own name, ARTIST.
    if (!info.meta.hasProperty("artist")) info.meta.setArtist(value);
  } else if (isKey(key, "Album")) {
    info.meta.setAlbum(value);
  } else if (isKey(key, "Genre")) {
    info.meta.setGenre(value);
  } else if (isKey(key, "Track name/Position")) {
    info.meta.setTrack(static_cast<int>(toLong(value)));
  } else if (isKey(key, "Comment")) {
    info.meta.setProperty("comment", value);
  } else if (isKey(key, "Composer")) {
    info.meta.setProperty("composer", value);
  } else if (isKey(key, "Description")) {
    info.meta.setProperty("description", value);
  } else if (isKey(key, "Recorded date")) {
    if (!info.meta.hasProperty("date")) info.meta.setProperty("date", value);
  } else if (isKey(key, "Cover")) {
    // The picture itself is no stream of ours; only that there is one.
    if (matchName(value, "yes")) info.setCover(true);
  } else if (isKey(key, "Cover MIME")) {
    info.setCoverMime(value);
  }
}

void applyVideo(VXVideoInfo& video, const std::string& key, const std::string& value) {
  if (isKey(key, "Codec")) {
    video.setCodec(value);
  } else if (isKey(key, "Codec/Info")) {
    diagPrintf("setCodecInfo: %s\n", value.c_str());
    video.setCodecInfo(value);
  } else if (isKey(key, "Codec profile")) {
    video.setCodecProfile(value);
  } else if (isKey(key, "Duration")) {
    if (isDouble(value)) video.setDuration(toDouble(value) / 1000);
    video.updateFPS();
  } else if (isKey(key, "Rotation")) {
    if (isDouble(value)) video.setRotation(toDouble(value));
  } else if (isKey(key, "Bit rate")) {
    if (isInteger(value)) video.setBitRate(toLong(value));
  } else if (isKey(key, "Width")) {
    if (isInteger(value)) video.setWidth(toInteger(value));
  } else if (isKey(key, "Height")) {
    if (isInteger(value)) video.setHeight(toInteger(value));
  } else if (isKey(key, "Display aspect ratio")) {
    if (isDouble(value)) video.setDAR(toDouble(value));
  } else if (isKey(key, "Pixel aspect ratio")) {
    if (isDouble(value)) video.setPAR(toDouble(value));
  } else if (isKey(key, "Frame rate")) {
    if (isDouble(value)) video.setFPS(toDouble(value));
  } else if (isKey(key, "Original frame rate")) {
    if (isDouble(value) && video.getFPS() == 0) video.setFPS(toDouble(value));
  } else if (isKey(key, "Frame count")) {
    if (isInteger(value)) video.setFrameCount(toLong(value));
    video.updateFPS();
  } else if (isKey(key, "Interlacement")) {
    video.setInterlaced(!isProgressive(value));
  } else if (isKey(key, "Language")) {
    video.setLanguage(value);
  } else if (isKey(key, "Bit depth")) {
    if (isInteger(value)) video.setBitDepth(toInteger(value));
  } else if (isKey(key, "Chroma subsampling")) {
    video.setChroma(value);
  } else if (isKey(key, "Transfer characteristics")) {
    video.setTransfer(value);
  } else if (isKey(key, "Color primaries")) {
    video.setPrimaries(value);
  }
}

void applyAudio(VXAudioInfo& audio, const std::string& key, const std::string& value) {
  if (isKey(key, "Codec")) {
    audio.setCodec(value);
  } else if (isKey(key, "Duration") || isKey(key, "PlayTime")) {
    if (isDouble(value)) audio.setDuration(toDouble(value) / 1000);
  } else if (isKey(key, "Bit rate")) {
    if (isInteger(value)) audio.setBitRate(toLong(value));
  } else if (isKey(key, "Channel(s)")) {
    applyChannels(audio, value);
  } else if (isKey(key, "Channel positions")) {
    audio.setChannelLayout(value);
  } else if (isKey(key, "Sampling rate")) {
    if (isInteger(value)) audio.setSampleRate(toInteger(value));
  } else if (isKey(key, "Bit depth")) {
    if (isInteger(value)) audio.setSampleSize(toInteger(value));
  } else if (isKey(key, "Title")) {
    audio.setTrackTitle(value);
  } else if (isKey(key, "Language")) {
    audio.setLanguage(value);
  }
}

void applyText(VXSubtitleInfo& subtitle, const std::string& key, const std::string& value) {
  if (isKey(key, "Codec")) {
    subtitle.setCodec(value);
  } else if (isKey(key, "Title")) {
    subtitle.setTrackTitle(value);
  } else if (isKey(key, "Language")) {
    subtitle.setLanguage(value);
  }
}

}  // namespace

VXMediaInfoPtr VXMediaReader::parseResult(const std::string& text) {
  auto info = std::make_shared<VXMediaInfo>();
  Section section = Section::General;
  int streamCount = 0;
  VXVideoInfo* video = nullptr;
  VXAudioInfo* audio = nullptr;
  VXSubtitleInfo* subtitle = nullptr;

  forEachTrimmedLine(text, [&](std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      Section header = sectionOf(line);
      if (header == Section::None) return;
      section = header;
      if (section == Section::Video) {
        video = info->add_video();
        video->setStreamNumber(streamCount++);
      } else if (section == Section::Audio) {
        audio = info->add_audio();
        audio->setStreamNumber(streamCount++);
      } else if (section == Section::Text) {
        subtitle = info->add_subtitle();
        subtitle->setStreamNumber(streamCount++);
      }
      return;
    }
    // The key is padded with spaces up to the colon.
    std::string key = line.substr(0, colon);
    if (!key.empty()) key.pop_back();
    trim(key);
    std::string value = line.substr(colon + 1);
    trim(value);

    switch (section) {
      case Section::General:
        applyGeneral(*info, key, value);
        break;
      case Section::Video:
        applyVideo(*video, key, value);
        break;
      case Section::Audio:
        applyAudio(*audio, key, value);
        break;
      case Section::Text:
        applyText(*subtitle, key, value);
        break;
      case Section::Other:
      case Section::None:
        break;
    }
  });
  return info;
}

}  // namespace vexa

// Media queries and edits of the facade: all on the caller's thread, on the
// descriptions of the current job.
#include "facade/converter_interface_impl.h"

#include <filesystem>

#include "base/diagnostics.h"
#include "base/saturating_cast.h"
#include "language/language.h"

namespace vexa {
namespace {

// A stream code packs the file index above the low 16 bits and the stream index within them: 65538
// is 0x10002, so file 1, stream 2. Codes from 0 to 65535 belong to file 0.
int fileOf(int code) { return code >> 16; }
// The mask keeps the result between 0 and 65535 even for a negative code, which is why streamAt
// checks only the upper bound.
int streamOf(int code) { return code & 0xFFFF; }

template <typename Stream>
Stream* streamAt(const std::vector<std::shared_ptr<Stream>>& list, int index) {
  return index < static_cast<int>(list.size()) ? list[index].get() : nullptr;
}

// The stream named by `code` in the job, null when there is none.
template <typename Stream>
Stream* streamFor(const std::shared_ptr<VXConversion>& job,
                  std::vector<std::shared_ptr<Stream>> VXMediaInfo::*list, int code) {
  // The index counts within the list the caller picks, so code 0 is the first video, the first
  // audio or the first subtitle stream of file 0, depending on `list`. The pointer returned does
  // not own the stream and must not be kept beyond the description that holds it.
  VXMediaInfoPtr media = job ? job->movieInfo(fileOf(code)) : nullptr;
  return media ? streamAt((*media).*list, streamOf(code)) : nullptr;
}

// A text property of a stream; none when there is no such stream.
std::optional<std::string> textOf(VXInfo* stream, std::string (VXInfo::*get)()) {
  // None means there is no such stream. A stream whose property is empty gives an empty string
  // instead, so a host can tell the two apart.
  if (!stream) return std::nullopt;
  return (stream->*get)();
}

std::optional<std::string> noneWhenEmpty(const std::string& text) {
  // For lookups where empty text stands for "not found"; unlike textOf, this makes no difference
  // between absent and empty.
  if (text.empty()) return std::nullopt;
  return text;
}

std::map<std::string, std::string> propertyText(const VXInfo& info) {
  std::map<std::string, std::string> text;
  // Each property maps to a pair, of which only the second half is shown to the host.
  for (const auto& [name, value] : info.properties) text[name] = value.second;
  return text;
}

}  // namespace

// Zero also answers for a missing job or an unknown file index, so a count alone does not prove
// that the file was read. The audio and subtitle counts behave the same.
int ConverterInterfaceImpl::videoStreamCount(int file) {
  std::shared_ptr<VXConversion> job = conversion();
  VXMediaInfoPtr media = job ? job->movieInfo(file) : nullptr;
  return media ? static_cast<int>(media->videoStreams.size()) : 0;
}

int ConverterInterfaceImpl::audioStreamCount(int file) {
  std::shared_ptr<VXConversion> job = conversion();
  VXMediaInfoPtr media = job ? job->movieInfo(file) : nullptr;
  return media ? static_cast<int>(media->audioStreams.size()) : 0;
}

int ConverterInterfaceImpl::subtitleStreamCount(int file) {
  std::shared_ptr<VXConversion> job = conversion();
  VXMediaInfoPtr media = job ? job->movieInfo(file) : nullptr;
  return media ? static_cast<int>(media->subtitleStreams.size()) : 0;
}

double ConverterInterfaceImpl::getDuration() {
  VXMediaInfoPtr media = mainSource();
  return media ? media->getDuration() : 0.0;
}

double ConverterInterfaceImpl::getBitRate() {
  VXMediaInfoPtr media = mainSource();
  return media ? static_cast<double>(media->getBitRate()) : 0.0;
}

bool ConverterInterfaceImpl::isAudioOnlyFile() {
  VXMediaInfoPtr media = mainSource();
  // A file with no stream at all (one that could not be read) is neither.
  if (!media || media->audioStreams.empty()) return false;
  if (media->videoStreams.empty()) return true;
  if (media->videoStreams.size() > 1) return false;
  // A single mjpeg stream beside the audio does not make the file a video, since cover art in
  // music files is commonly listed as such a stream. Two or more video streams have already been
  // turned away above, whatever their codecs.
  return media->videoStreams[0]->getCodec() == "mjpeg";
}

bool ConverterInterfaceImpl::isVideoOnlyFile() {
  VXMediaInfoPtr media = mainSource();
  // No codec is looked at here, so a lone mjpeg stream without audio does count as video. A file
  // without streams gives false here as well as in isAudioOnlyFile.
  return media && !media->videoStreams.empty() && media->audioStreams.empty();
}

bool ConverterInterfaceImpl::isDRM() {
  VXMediaInfoPtr media = mainSource();
  return media && media->isDRM();
}

std::optional<std::string> ConverterInterfaceImpl::getMeta(const std::string& key) {
  VXMediaInfoPtr media = mainSource();
  if (!media) return std::nullopt;
  return noneWhenEmpty(media->meta.getStringValue(key));
}

namespace {

// File names and report texts come from outside: escaped, they stay text.
std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Going through the input once, character by character, keeps the ampersands of the inserted
  // entities from being escaped again. The single quote passes unchanged, so the result suits
  // element text and double-quoted attributes, not single-quoted ones.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string ConverterInterfaceImpl::shortMovieHTML() {
  VXMediaInfoPtr media = mainSource();
  if (!media) return "";
  // Only the last part of the path goes into the heading, and the preformatted block keeps the
  // line breaks of the dump.
  return "<h1>" + escapeHtml(std::filesystem::path(filename).filename().string()) + "</h1><pre>" +
         escapeHtml(media->dump()) + "</pre>";
}

std::string ConverterInterfaceImpl::matchHTML() {
  std::shared_ptr<VXConversion> job = conversion();
  // Only a job is needed here, where shortMovieHTML needs the main source's description.
  if (!job) return "";
  return "<h1>" + escapeHtml(std::filesystem::path(filename).filename().string()) +
         " Match</h1><pre>" + escapeHtml(job->dump()) + "</pre>";
}

// Builds a snapshot of texts: a title or language set afterwards does not show in a result already
// handed out. Each list keeps the order of the description's streams, so a position in it equals
// the low half of that stream's code.
std::optional<MediaProperties> ConverterInterfaceImpl::mediaProperties(int file) {
  std::shared_ptr<VXConversion> job = conversion();
  VXMediaInfoPtr media = job ? job->movieInfo(file) : nullptr;
  if (!media) return std::nullopt;
  MediaProperties properties;
  properties.general = propertyText(*media);
  for (const auto& stream : media->videoStreams) properties.video.push_back(propertyText(*stream));
  for (const auto& stream : media->audioStreams) properties.audio.push_back(propertyText(*stream));
  for (const auto& stream : media->subtitleStreams) {
    properties.subtitle.push_back(propertyText(*stream));
  }
  properties.meta = propertyText(media->meta);
  properties.dump = media->dump();
  return properties;
}

double ConverterInterfaceImpl::videoFPS(int code) {
  // The member pointer selects both the list and, through template deduction, the type of the
  // result. A code that names nothing gives the fallback value in this getter and its neighbours
  // instead of an error.
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  return s ? s->getFPS() : 0.0;
}

std::string ConverterInterfaceImpl::videoCodec(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  // A missing stream reads as "Unknown" here, while audioCodec and subtitleCodec return none for
  // it.
  return s ? s->getCodec() : "Unknown";
}

std::string ConverterInterfaceImpl::videoCodecInfo(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  if (!s) return "Unknown";
  std::string info = s->getCodecInfo();
  // A stream without a detailed description falls back to its plain codec name.
  return info.empty() ? videoCodec(code) : info;
}

int ConverterInterfaceImpl::videoWidth(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  return s ? s->getWidth() : 0;
}

int ConverterInterfaceImpl::videoHeight(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  return s ? s->getHeight() : 0;
}

double ConverterInterfaceImpl::videoPAR(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  return s ? s->getPAR() : 0.0;
}

double ConverterInterfaceImpl::videoDAR(int code) {
  VXVideoInfo* s = streamFor(conversion(), &VXMediaInfo::videoStreams, code);
  return s ? s->getDAR() : 0.0;
}

std::optional<std::string> ConverterInterfaceImpl::audioCodec(int code) {
  VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code);
  if (!s) return std::nullopt;
  return s->getCodec();
}

std::string ConverterInterfaceImpl::audioCodecInfo(int code) {
  VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code);
  if (!s) return "Unknown";
  std::string info = s->getCodecInfo();
  // audioCodec looks the code up afresh and returns an optional, so a text is still needed for the
  // case of none.
  return info.empty() ? audioCodec(code).value_or("Unknown") : info;
}

int ConverterInterfaceImpl::audioChannels(int code) {
  VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code);
  return s ? s->getChannels() : 0;
}

int ConverterInterfaceImpl::audioSampleRate(int code) {
  VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code);
  return s ? saturatingCast<int>(s->getSampleRate()) : 0;
}

long long ConverterInterfaceImpl::audioBitRate(int code) {
  VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code);
  return s ? s->getBitRate() : 0;
}

std::optional<std::string> ConverterInterfaceImpl::audioLanguage(int code) {
  return textOf(streamFor(conversion(), &VXMediaInfo::audioStreams, code), &VXInfo::getLanguage);
}

std::optional<std::string> ConverterInterfaceImpl::audioTitle(int code) {
  return textOf(streamFor(conversion(), &VXMediaInfo::audioStreams, code), &VXInfo::trackTitle);
}

std::optional<std::string> ConverterInterfaceImpl::subtitleCodec(int code) {
  VXSubtitleInfo* s = streamFor(conversion(), &VXMediaInfo::subtitleStreams, code);
  if (!s) return std::nullopt;
  return s->getCodec();
}

std::optional<std::string> ConverterInterfaceImpl::subtitleLanguage(int code) {
  return textOf(streamFor(conversion(), &VXMediaInfo::subtitleStreams, code), &VXInfo::getLanguage);
}

std::optional<std::string> ConverterInterfaceImpl::subtitleTitle(int code) {
  return textOf(streamFor(conversion(), &VXMediaInfo::subtitleStreams, code), &VXInfo::trackTitle);
}

void ConverterInterfaceImpl::setAudioLanguage(const std::string& language, int code) {
  // A code that names no stream is ignored silently. The edit is made on the current job's
  // description and not kept in the facade, so a job set later does not receive it from here. The
  // three setters below work alike.
  if (VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code))
    s->setLanguage(language);
}

void ConverterInterfaceImpl::setAudioTitle(const std::string& title, int code) {
  if (VXAudioInfo* s = streamFor(conversion(), &VXMediaInfo::audioStreams, code))
    s->setTrackTitle(title);
}

void ConverterInterfaceImpl::setSubtitleLanguage(const std::string& language, int code) {
  if (VXSubtitleInfo* s = streamFor(conversion(), &VXMediaInfo::subtitleStreams, code))
    s->setLanguage(language);
}

void ConverterInterfaceImpl::setSubtitleTitle(const std::string& title, int code) {
  if (VXSubtitleInfo* s = streamFor(conversion(), &VXMediaInfo::subtitleStreams, code))
    s->setTrackTitle(title);
}

void ConverterInterfaceImpl::setMeta(const std::string& key,
                                     const std::optional<std::string>& value) {
  VXMediaInfoPtr media = mainSource();
  // No value means "leave as it is", not "clear": an empty string has to be passed to store an
  // empty tag.
  if (media && value) media->meta.setEdited(key, *value);
}

std::optional<std::string> ConverterInterface::languageCode(const std::string& text) {
  return noneWhenEmpty(Language::knownCode(text));
}

// `set` belongs to the caller and holds stream codes. Repeating a call changes nothing, since
// inserting a present code or erasing an absent one has no effect.
void ConverterInterfaceImpl::setSkip(std::set<int>& set, int code, bool skip) {
  if (skip) {
    set.insert(code);
  } else {
    set.erase(code);
  }
}

void ConverterInterfaceImpl::setAudioOnly(bool audioOnly) {
  // The flag is kept in the facade and also copied into a job that already exists; without a job
  // only the member changes. Setting it leaves bVideoOnly alone, and setVideoOnly likewise leaves
  // this one.
  bAudioOnly = audioOnly;
  if (std::shared_ptr<VXConversion> job = conversion()) job->bAudioOnly = audioOnly;
}

void ConverterInterfaceImpl::setVideoOnly(bool videoOnly) {
  bVideoOnly = videoOnly;
  if (std::shared_ptr<VXConversion> job = conversion()) job->bVideoOnly = videoOnly;
}

}  // namespace vexa

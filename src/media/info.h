// Descriptions of a media file and its streams: stores of named properties
// kept as text with a type tag, parsed on every read. Typed getters answer
// 0, false or "" for what is absent or unreadable, and a read of an absent
// name inserts it with empty text. Not thread-safe, even for reading.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

class HeldSource;

// The sane range of what a file's header may say. Wider than any real file
// (a picture side of 65536, 10,000 frames or 384 channels, 100 MHz, a
// terabit per second, a century); narrow enough that products of two of
// them fit in 64 bits and a side plus one in an int.
inline constexpr int kMaxPictureSide = 65536;
inline constexpr double kMaxFrameRate = 10000.0;
inline constexpr int kMaxChannels = 384;
inline constexpr long long kMaxSampleRate = 100000000;
inline constexpr long long kMaxBitRate = 1000000000000;
inline constexpr double kMaxDuration = 100.0 * 365 * 24 * 3600;

// The tag follows the setter that was called, not the look of the text: a width of 1920 is kept as
// INFO_STRING, a bit rate as INFO_LONG. The typed getters parse the text without looking at the
// tag.
enum INFO_TYPES : int {
  INFO_NONE = 0,
  INFO_STRING = 1,  // text and 32-bit integers
  INFO_DOUBLE = 2,
  INFO_BOOL = 3,
  INFO_LONG = 4,
  INFO_DATE = 5,
};

// A type of its own, so that overload resolution gives a date the INFO_DATE tag instead of
// INFO_LONG. The default of 0 is also what getDateValue answers for an absent date.
struct VXDate {
  int64_t value = 0;
};

class VXInfo {
 public:
  virtual ~VXInfo() = default;
  virtual std::string dump();

  void setProperty(const std::string& name, const std::string& text);
  // Without this overload a string literal would go to the bool setter, since pointer to bool is a
  // built-in conversion and beats the one to std::string. The text must not be null.
  void setProperty(const std::string& name, const char* text) {
    setProperty(name, std::string(text));
  }
  // The setters all end here. It replaces both the tag and the text of an existing name, so the
  // last write wins.
  void setProperty(int tag, const std::string& name, const std::string& text);
  void setProperty(const std::string& name, int value);
  void setProperty(const std::string& name, double value);
  // A plain long or an unsigned value matches several overloads equally well and does not compile.
  // Cast it to long long first, also an int64_t on platforms where that is a long.
  void setProperty(const std::string& name, long long value);
  void setProperty(const std::string& name, VXDate value);
  void setProperty(const std::string& name, bool value);

  // Does not insert, but answers true once a getter has asked for the name. Test before reading:
  // calling getTitle() on empty tags would make the report parser believe that a title was already
  // given.
  bool hasProperty(const std::string& name) const { return properties.count(name) != 0; }
  std::string getStringValue(const std::string& name);
  double getDoubleValue(const std::string& name);
  int getIntValue(const std::string& name);
  bool getBoolValue(const std::string& name);
  long long getLongValue(const std::string& name);
  VXDate getDateValue(const std::string& name);

  // Common to every stream.
  void setStreamNumber(int n) { setProperty("streamno", n); }
  // The mediainfo parser numbers streams with one counter across the kinds, so a video, an audio
  // and a text stream get 0, 1 and 2. It is therefore no index into the list of one kind.
  int getStreamNumber() { return getIntValue("streamno"); }
  // Stores the mapped name; the text as it was passed in is not kept.
  void setLanguage(const std::string& text) { setProperty("language", mapLanguage(text)); }
  std::string getLanguage() { return getStringValue("language"); }
  void setTrackTitle(const std::string& text) { setProperty("title", text); }
  std::string trackTitle() { return getStringValue("title"); }
  void setDRM(bool drm) { setProperty("drm", drm); }
  bool isDRM() { return getBoolValue("drm"); }

  // Lower-cases (ASCII) and maps through the language table.
  static std::string mapLanguage(const std::string& text);

  // Stores `v` under `name` only when it lies in [lowest, highest]; a value
  // out of range (a hostile or broken header: a height of 2^31-1, a
  // negative rate, NaN) leaves the property absent, as if the file did not
  // say, so no later arithmetic on it can overflow.
  template <typename T>
  void setBounded(const std::string& name, T v, T lowest, T highest) {
    if (v >= lowest && v <= highest) {
      setProperty(name, v);
    } else {
      properties.erase(name);
    }
  }

  // Name to tag and text. The map's sorted order is also the order of the lines in dump().
  std::map<std::string, std::pair<int, std::string>> properties;
};

class VXVideoInfo : public VXInfo {
 public:
  void setCodec(const std::string& v) { setProperty("codec", v); }
  std::string getCodec() { return getStringValue("codec"); }
  void setCodecInfo(const std::string& v) { setProperty("codecinfo", v); }
  std::string getCodecInfo() { return getStringValue("codecinfo"); }
  void setCodecProfile(const std::string& v) { setProperty("profile", v); }
  std::string getCodecProfile() { return getStringValue("profile"); }
  void setDuration(double v) { setBounded("duration", v, 0.0, kMaxDuration); }
  double getDuration() { return getDoubleValue("duration"); }
  void setRotation(double v) { setProperty("rotation", v); }
  double getRotation() { return getDoubleValue("rotation"); }
  void setBitRate(long long v) { setBounded("bitrate", v, 0LL, kMaxBitRate); }
  long long getBitRate() { return getLongValue("bitrate"); }
  void setWidth(int v) { setBounded("width", v, 1, kMaxPictureSide); }
  void setHeight(int v) { setBounded("height", v, 1, kMaxPictureSide); }
  // Display dimensions: swapped when rotated by exactly 90 or 270.
  int getWidth();
  int getHeight();
  void setDAR(double v) { setProperty("dar", v); }
  double getDAR() { return getDoubleValue("dar"); }
  void setPAR(double v) { setProperty("par", v); }
  double getPAR() { return getDoubleValue("par"); }
  void setFPS(double v) { setBounded("fps", v, 0.0, kMaxFrameRate); }
  double getFPS() { return getDoubleValue("fps"); }
  void setFrameCount(long long v) { setProperty("framecount", v); }
  long long getFrameCount() { return getLongValue("framecount"); }
  void setInterlaced(bool v) { setProperty("interlaced", v); }
  bool getInterlaced() { return getBoolValue("interlaced"); }
  void setBitDepth(int v) { setProperty("bitdepth", v); }
  int getBitDepth() { return getIntValue("bitdepth"); }
  // Chroma subsampling as mediainfo gives it: "4:2:0", "4:2:2", "4:4:4".
  void setChroma(const std::string& v) { setProperty("chroma", v); }
  std::string getChroma() { return getStringValue("chroma"); }
  // Colour description as mediainfo gives it: transfer "PQ", "HLG",
  // "BT.709"; primaries "BT.2020", "BT.709".
  void setTransfer(const std::string& v) { setProperty("transfer", v); }
  void setPrimaries(const std::string& v) { setProperty("primaries", v); }
  // fps = framecount / duration when fps reads 0 and both are known.
  void updateFPS();
};

class VXAudioInfo : public VXInfo {
 public:
  void setCodec(const std::string& v) { setProperty("codec", v); }
  std::string getCodec() { return getStringValue("codec"); }
  void setCodecInfo(const std::string& v) { setProperty("codecinfo", v); }
  std::string getCodecInfo() { return getStringValue("codecinfo"); }
  void setDuration(double v) { setBounded("duration", v, 0.0, kMaxDuration); }
  double getDuration() { return getDoubleValue("duration"); }
  void setBitRate(long long v) { setBounded("bitrate", v, 0LL, kMaxBitRate); }
  long long getBitRate() { return getLongValue("bitrate"); }
  void setChannels(int v) { setBounded("channels", v, 0, kMaxChannels); }
  int getChannels() { return getIntValue("channels"); }
  void setChannelLayout(const std::string& v) { setProperty("chlayout", v); }
  std::string getChannelLayout() { return getStringValue("chlayout"); }
  void setSampleRate(long long v) { setBounded("samplerate", v, 0LL, kMaxSampleRate); }
  long long getSampleRate() { return getLongValue("samplerate"); }
  void setSampleSize(int v) { setProperty("samplesize", v); }
  int getSampleSize() { return getIntValue("samplesize"); }
};

class VXSubtitleInfo : public VXInfo {
 public:
  void setCodec(const std::string& v) { setProperty("codec", v); }
  std::string getCodec() { return getStringValue("codec"); }
};

class VXMetaInfo : public VXInfo {
 public:
  void setTitle(const std::string& v) { setProperty("title", v); }
  std::string getTitle() { return getStringValue("title"); }
  void setArtist(const std::string& v) { setProperty("artist", v); }
  std::string getArtist() { return getStringValue("artist"); }
  void setAlbum(const std::string& v) { setProperty("album", v); }
  std::string getAlbum() { return getStringValue("album"); }
  void setGenre(const std::string& v) { setProperty("genre", v); }
  std::string getGenre() { return getStringValue("genre"); }
  void setTrack(int v) { setProperty("track", v); }
  int getTrack() { return getIntValue("track"); }

  // A tag the host sets, any key; an empty value removes it from the output.
  void setEdited(const std::string& key, const std::string& value) {
    setProperty(key, value);
    edited.insert(key);
  }
  // The keys the host set, which the output gets as set; every other tag
  // goes from the source to the output as its writer reads it.
  std::set<std::string> edited;
};

using VXVideoInfoPtr = std::shared_ptr<VXVideoInfo>;
using VXAudioInfoPtr = std::shared_ptr<VXAudioInfo>;
using VXSubtitleInfoPtr = std::shared_ptr<VXSubtitleInfo>;

class VXMediaInfo : public VXInfo {
 public:
  std::string dump() override;

  VXVideoInfo* add_video();  // writes "VXVideoInfo:: Add Video\n"
  VXAudioInfo* add_audio();
  VXSubtitleInfo* add_subtitle();

  void setFullPath(const std::string& v) { setProperty("fullpath", v); }
  std::string getFullPath() { return getStringValue("fullpath"); }
  void setContainerType(const std::string& v) { setProperty("container_type", v); }
  std::string getContainerType() { return getStringValue("container_type"); }
  void setFileSize(long long v) { setProperty("filesize", v); }
  long long getFileSize() { return getLongValue("filesize"); }
  void setDuration(double v) { setBounded("duration", v, 0.0, kMaxDuration); }
  double getDuration() { return getDoubleValue("duration"); }
  void setBitRate(long long v) { setBounded("bitrate", v, 0LL, kMaxBitRate); }
  long long getBitRate() { return getLongValue("bitrate"); }
  void setEncodedDate(VXDate v) { setProperty("date", v); }
  VXDate getEncodedDate() { return getDateValue("date"); }
  void setApplication(const std::string& v) { setProperty("application", v); }
  std::string getApplication() { return getStringValue("application"); }
  void setLibrary(const std::string& v) { setProperty("library", v); }
  std::string getLibrary() { return getStringValue("library"); }
  // An attached picture (cover art): kept apart from the video streams.
  void setCover(bool v) { setProperty("cover", v); }
  bool hasCover() { return getBoolValue("cover"); }
  // The picture's type ("image/jpeg", "image/png"), "" when not known.
  void setCoverMime(const std::string& v) { setProperty("covermime", v); }
  std::string getCoverMime() { return getStringValue("covermime"); }

  // The path a tool is given to read the file: the held file's when it is
  // held, else the full path as a tool can take it for nothing but a file.
  std::string toolPath();
  // The descriptor a tool reading toolPath() must be given; -1: none.
  int heldDescriptor() const;

  std::vector<VXVideoInfoPtr> videoStreams;
  std::vector<VXAudioInfoPtr> audioStreams;
  std::vector<VXSubtitleInfoPtr> subtitleStreams;
  VXMetaInfo meta;
  // The file kept open since the read, which every tool reads; null when
  // tools open the path (see HeldSource).
  std::shared_ptr<const HeldSource> held;
};

using VXMediaInfoPtr = std::shared_ptr<VXMediaInfo>;

}  // namespace vexa

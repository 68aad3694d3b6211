/*
 * Checks the ffmpeg argument list a conversion job builds, comparing whole lists so that the order
 * of options counts too. The fixture sets up a definition, one media file with a video and two
 * audio streams, and a job over them. Tests of whole command lines change the plan, the job's
 * options or the tags first and then build the arguments through construct_ffmpeg_args. Tests of
 * one stream's options skip the plan and pass an output index of their own. Refused plans must
 * return false and leave the reason in errorMessage.
 */
#include <gtest/gtest.h>

#include "conversion_test_support.h"

namespace vexa::test {
namespace {

using Args = std::vector<std::string>;

class ArgumentsTest : public ::testing::Test {
 protected:
  // The job gets the addresses of definition and context, so a codec that a test adds after this
  // constructor still reaches it.
  ArgumentsTest() {
    addStandardCodecs(definition);
    media = makeMedia("/media/in put.mp4", "mp4");
    // video and audio point at streams of this media. A test that replaces media must build a new
    // job and stop using these two, which still name streams of the first file.
    video = addVideo(*media, "avc1", 1920, 1080);
    audio = addAudio(*media, "AAC");
    addAudio(*media, "AC-3", 6);
    job = std::make_unique<VXConversion>(media, &context, &definition);
  }

  // Appends planned stream with its own rule pair holding `targets`.
  void planStream(const char* kind, int file, int index, std::vector<VXAttributeMap> targets,
                  bool withRule = true) {
    // The four lists of the job run in parallel, so they must grow together. File 0 is the main
    // media and 1 onwards are the extra files in the order added; index counts the streams of one
    // kind within that file. The pair sits behind a unique_ptr because the job keeps its bare
    // address, which must survive pairs growing.
    pairs.push_back(std::make_unique<VXConversionRulePair>(kind));
    pairs.back()->to = std::move(targets);
    job->streamTypes.push_back(kind);
    job->streamSources.push_back(file);
    job->streamIndexes.push_back(index);
    // A null rule keeps the stream out of the output, even if targets were given.
    job->streamRules.push_back(withRule ? pairs.back().get() : nullptr);
  }

  Args build(const std::string& output = "/out/x.mp4") {
    Args args;
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failure the caller
    // still compares whatever was built.
    EXPECT_TRUE(job->construct_ffmpeg_args(args, output)) << job->errorMessage;
    return args;
  }

  VXDefinition definition;
  VXMapContext context;
  VXMediaInfoPtr media;
  VXVideoInfo* video;
  VXAudioInfo* audio;
  std::unique_ptr<VXConversion> job;
  std::vector<std::unique_ptr<VXConversionRulePair>> pairs;
};

VXAttributeMap codec(VXAttributePtr c) { return attrs({{"codec", c}}); }

// The arguments one stream with the given source codec and target yields.
struct ParameterCase {
  const char* name;
  const char* sourceCodec;
  VXAttributeMap target;
  Args expect;
};

// Three planned streams give four outputs, since the first audio stream has two targets. The
// number after an option counts outputs across all kinds: video is 0, the two versions of 0:a:0
// are 1 and 2, and 0:a:1 is 3.
TEST_F(ArgumentsTest, TwoTargetsBecomeTwoOutputStreams) {
  planStream("video", 0, 0, {codec(str("copy"))});
  planStream("audio", 0, 0, {codec(str("copy")), codec(str("ac3"))});
  planStream("audio", 0, 1, {codec(str("copy"))});
  media->meta.setEdited("title", "A = B");
  job->bUseFastStart = true;
  job->nThreads = 2;
  // Video first, then audio in source order; one output per target.
  EXPECT_EQ(build(), (Args{"-i",          "/media/in put.mp4",
                           "-y",          "-metadata",
                           "title=A = B", "-movflags",
                           "faststart",   "-threads",
                           "2",           "-map",
                           "0:v:0",       "-c:0",
                           "copy",        "-map",
                           "0:a:0",       "-c:1",
                           "copy",        "-map",
                           "0:a:0",       "-c:2",
                           "ac3",         "-b:2",
                           "128000",      "-map",
                           "0:a:1",       "-c:3",
                           "copy",        "/out/x.mp4"}));
}

// With nothing planned, -vn and -an stand where the mappings would be. A thread count of -1 leaves
// -threads out while 0 is passed on, and a limit of 0 means no -t. Other limits keep three
// decimals, so 0.99 is not rounded to a whole second.
TEST_F(ArgumentsTest, GlobalOptionsAndEmptyPlans) {
  struct Case {
    const char* name;
    int threads;
    double limit;
    Args middle;  // between "-y" and "-an"
  } cases[] = {
      {"nothing", -1, 0, {}},
      {"zero threads", 0, 0, {"-threads", "0"}},
      {"under a second", -1, 0.99, {"-t", "0.990"}},
      {"to the millisecond", -1, 95.2, {"-t", "95.200"}},
  };
  for (const Case& c : cases) {
    job->nThreads = c.threads;
    job->convertLimit = c.limit;
    Args expect = {"-i", "/media/in put.mp4", "-y"};
    expect.insert(expect.end(), c.middle.begin(), c.middle.end());
    expect.insert(expect.end(), {"-vn", "-an", "/out/x.mp4"});
    EXPECT_EQ(build(), expect) << c.name;
  }
}

// ffmpeg copies the tags it reads; only those the host set, any key, are
// written, and an empty one removes the source's.
TEST_F(ArgumentsTest, OnlyTheHostsTagsAreWritten) {
  // A tag stored with setProperty counts as read from the file, one stored with setEdited as set
  // by the host. The options come out in key order (lyrics, mood, title), not in the order of
  // these calls.
  media->meta.setProperty("comment", "read, so ffmpeg copies it");
  media->meta.setEdited("title", "a");
  media->meta.setEdited("mood", "calm");
  media->meta.setEdited("lyrics", "");
  EXPECT_EQ(build(), (Args{"-i", "/media/in put.mp4", "-y", "-metadata", "lyrics=", "-metadata",
                           "mood=calm", "-metadata", "title=a", "-vn", "-an", "/out/x.mp4"}));
}

// Ogg keeps a file's tags with its audio stream; they become the output's.
TEST_F(ArgumentsTest, StreamTagsOfOggBecomeTheFilesTags) {
  DefinitionBuilder(definition).container("ogg", {"ogg"}, attrs({{"streamtags", num(1)}}));
  media = makeMedia("/media/song.ogg", "ogg");
  addAudio(*media, "Vorbis");
  // The fixture's job was built for the mp4 file, so the new media needs a job of its own.
  job = std::make_unique<VXConversion>(media, &context, &definition);
  EXPECT_EQ(build("/out/x.flac"), (Args{"-i", "/media/song.ogg", "-y", "-map_metadata", "0:s:a:0",
                                        "-vn", "-an", "/out/x.flac"}));
}

// Both subtitle files become inputs, though the stream of the first is not mapped. The second
// extra file is input 2, yet its subtitle is output 0, because neither the audio without targets
// nor the subtitle without a rule uses up an index. The language en is written as eng.
TEST_F(ArgumentsTest, ExtraFilesAndSubtitleIndexes) {
  VXMediaInfoPtr first = makeMedia("/a.srt", "srt");
  addSubtitle(*first, "UTF-8");
  VXMediaInfoPtr second = makeMedia("-b.srt", "srt");
  addSubtitle(*second, "UTF-8")->setLanguage("en");
  job->addExtraFile(first);
  job->addExtraFile(second);
  planStream("audio", 0, 0, {});  // no targets: no map, no index
  planStream("subtitle", 1, 0, {codec(str("mov_text"))}, false);
  planStream("subtitle", 2, 0, {codec(str("mov_text"))});
  EXPECT_EQ(build("/out.mp4"), (Args{"-i", "/media/in put.mp4", "-i", "/a.srt", "-i", "./-b.srt",
                                     "-y", "-vn", "-an", "-map", "2:s:0", "-metadata:s:0",
                                     "language=eng", "-c:0", "mov_text", "/out.mp4"}));
}

// ffmpeg reads "-x" as an option and "pipe:1" or "concat:a|b" as one of its
// protocols, also where a file name is expected: relative paths of files
// (the inputs and the output alike) reach it as "./" paths.
TEST_F(ArgumentsTest, RelativePathsCannotBeReadAsOptionsOrProtocols) {
  struct Case {
    const char* name;
    const char* path;
    const char* argument;
  } cases[] = {
      {"absolute", "/media/x:y.mp4", "/media/x:y.mp4"},
      {"plain relative", "clip.mp4", "./clip.mp4"},
      {"option-like", "-out.mp4", "./-out.mp4"},
      {"protocol-like", "pipe:1", "./pipe:1"},
      {"concat-like", "concat:a.mp4|b.mp4", "./concat:a.mp4|b.mp4"},
  };
  for (const Case& c : cases) {
    // The path changes after the job was built, so the job has to read it when the arguments are
    // made.
    media->setFullPath(c.path);
    Args args = build(c.path);
    ASSERT_GE(args.size(), 2u) << c.name;
    EXPECT_EQ(args[1], c.argument) << c.name << " (input)";
    EXPECT_EQ(args.back(), c.argument) << c.name << " (output)";
  }
}

TEST_F(ArgumentsTest, VideoParameters) {
  // A stream is copied when the target says copy or when source and target lead to the same codec
  // entry, as avc1 and h264 do. A size limit the picture exceeds overrules that, since a copied
  // stream cannot be scaled: 1920x1080 limited to a width of 640 is encoded with 1080 * 640 / 1920
  // = 360 lines.
  ParameterCase cases[] = {
      {"convert with template",
       "wmv3",
       attrs({{"codec", str("h264")}, {"size", fn("limit", "1280", "720")}}),
       {"-c:3", "libx264", "-preset", "fast", "-b:3", "800k", "-s:3", "1280x720"}},
      {"copy, same definition", "avc1", codec(str("h264")), {"-c:3", "copy"}},
      {"copy unknown source", "wmv3", codec(str("copy")), {"-c:3", "copy"}},
      {"copy forced by limit",
       "avc1",
       attrs({{"codec", str("copy")}, {"size", fn("limit", "640")}}),
       {"-c:3", "libx264", "-preset", "fast", "-b:3", "800k", "-s:3", "640x360"}},
      {"copy flavour adds its tokens",
       "mp4v",
       codec(fn("mpeg4", "copy")),
       {"-c:3", "copy", "-tag:3", "xvid"}},
  };
  for (const ParameterCase& c : cases) {
    video->setCodec(c.sourceCodec);
    Args args;
    EXPECT_TRUE(job->add_video_parameters(*video, c.target, args, 3)) << c.name;
    EXPECT_EQ(args, c.expect) << c.name;
  }
}

TEST_F(ArgumentsTest, VcodecNoneAndBlankTemplates) {
  // A vcodec of none leaves the encoder option to the template, whose -c:v gets the output index.
  // Runs of blanks and the tab separate arguments without making empty ones.
  DefinitionBuilder(definition)
      .codec("vp8", {"VP8"},
             attrs({{"vcodec", str("none")}, {"ffmpeg", str("  -c:v  libvpx\t$aspect ")}}));
  Args args;
  ASSERT_TRUE(job->add_video_parameters(*video, codec(str("vp8")), args, 0));
  EXPECT_EQ(args, (Args{"-c:v:0", "libvpx", "16:9"}));
  job->bNoVideo = true;
  args.clear();
  ASSERT_TRUE(job->add_video_parameters(*video, codec(str("vp8")), args, 0));
  EXPECT_EQ(args, (Args{"-vn"}));
}

TEST_F(ArgumentsTest, AudioAndSubtitleParameters) {
  DefinitionBuilder(definition)
      .codec("opus", {"opus"},
             attrs({{"acodec", str("libopus")},
                    {"acodec-voice", str("libopus")},
                    {"ffmpeg", str("$channels $nothing")}}));
  audio->setProperty("language", "de");
  audio->setTrackTitle("Commentary");
  // vorbis has no codec entry here, yet it can be copied because the source's codec text equals
  // the target; RefusedTargets shows it refused for an AAC source. $nothing has no value and
  // leaves an empty argument behind instead of vanishing.
  ParameterCase cases[] = {
      {"converted with metadata",
       "AC-3",
       codec(str("aac")),
       {"-metadata:s:4", "language=de", "-metadata:s:4", "title=Commentary", "-c:4", "aac", "-b:4",
        "128000", "-ac:4", "2"}},
      {"codec text equals target",
       "vorbis",
       codec(str("vorbis")),
       {"-metadata:s:4", "language=de", "-metadata:s:4", "title=Commentary", "-c:4", "copy"}},
      {"unknown source copy",
       "vorbis",
       codec(str("copy")),
       {"-metadata:s:4", "language=de", "-metadata:s:4", "title=Commentary", "-c:4", "copy"}},
      {"empty substitution stays an argument",
       "AAC",
       codec(fn("opus", "voice")),
       {"-metadata:s:4", "language=de", "-metadata:s:4", "title=Commentary", "-c:4", "libopus", "2",
        ""}},
  };
  for (const ParameterCase& c : cases) {
    audio->setCodec(c.sourceCodec);
    Args args;
    EXPECT_TRUE(job->add_audio_parameters(*audio, c.target, args, 4)) << c.name;
    EXPECT_EQ(args, c.expect) << c.name;
  }

  // Unlike switched-off video, which yields -vn alone, switched-off audio keeps its metadata
  // options.
  job->bNoAudio = true;
  Args args;
  ASSERT_TRUE(job->add_audio_parameters(*audio, codec(str("aac")), args, 1));
  EXPECT_EQ(args,
            (Args{"-metadata:s:1", "language=de", "-metadata:s:1", "title=Commentary", "-an"}));

  VXSubtitleInfo subtitle;
  subtitle.setCodec("UTF-8");
  subtitle.setProperty("language", "");
  DefinitionBuilder(definition)
      .codec("ass", {"ASS"}, attrs({{"scodec", str("ass")}, {"ffmpeg", str("-b $size")}}));
  args.clear();
  ASSERT_TRUE(job->add_subtitle_parameters(subtitle, codec(str("ass")), args, 2));
  EXPECT_EQ(args, (Args{"-c:2", "ass", "-b:2"})) << "placeholders dropped, empty language skipped";
  // bNoVideo drops subtitles as well: the call succeeds and adds nothing.
  job->bNoVideo = true;
  args.clear();
  ASSERT_TRUE(job->add_subtitle_parameters(subtitle, codec(str("ass")), args, 2));
  EXPECT_TRUE(args.empty());
}

// -b becomes -b:2 and -metadata:s is indexed in spite of its colon, while -b:a and -vcodec stay as
// they are. A mapping names the input file, the stream kind and the index within that kind.
TEST_F(ArgumentsTest, IndexParameter) {
  EXPECT_EQ(VXConversion::indexParameter("-metadata:s", 0), "-metadata:s:0");
  EXPECT_EQ(VXConversion::indexParameter("-b", 2), "-b:2");
  EXPECT_EQ(VXConversion::indexParameter("-b:a", 2), "-b:a");
  EXPECT_EQ(VXConversion::indexParameter("-vcodec", 2), "-vcodec");
  EXPECT_EQ(VXConversion::constructMapping(1, "s", 0), "1:s:0");
}

TEST_F(ArgumentsTest, RefusedTargets) {
  DefinitionBuilder(definition)
      .codec("theora", {"theora"}, attrs({{"ffmpeg", str("-q 6")}}))
      .codec("flac", {"FLAC"}, attrs({{"ffmpeg", str("")}}));
  struct Case {
    const char* kind;
    const char* sourceCodec;
    VXAttributeMap target;
    const char* error;
  } cases[] = {
      {"video",
       "avc1",
       {},
       "Unable to convert output stream 0: the rule target of the video stream names no codec"},
      {"video", "avc1", codec(str("vp9")),
       "Unable to convert output stream 0: unknown target codec vp9 for the video stream"},
      {"video", "avc1", codec(str("theora")),
       "Unable to convert output stream 0: codec theora has no encoder name (vcodec)"},
      {"video", "wmv3", codec(fn("copy", "copy")),
       "Unable to convert output stream 0: no codec definition for the copy flavour of copy"},
      {"audio", "AAC", codec(str("vorbis")),
       "Unable to convert output stream 0: unknown target codec vorbis for the audio stream"},
      {"audio", "AAC", codec(str("flac")),
       "Unable to convert output stream 0: codec flac has no encoder name (acodec)"},
      {"subtitle", "UTF-8", codec(str("dvdsub")),
       "Unable to convert output stream 0: unknown target codec dvdsub for the subtitle stream"},
  };
  for (const Case& c : cases) {
    // A new job for each case, as the plan would otherwise carry over. The old job goes before the
    // pairs its streamRules point to.
    job = std::make_unique<VXConversion>(media, &context, &definition);
    pairs.clear();
    video->setCodec(c.sourceCodec);
    audio->setCodec(c.sourceCodec);
    if (std::string(c.kind) == "subtitle") {
      VXMediaInfoPtr sidecar = makeMedia("/s.srt", "srt");
      addSubtitle(*sidecar, c.sourceCodec);
      job->addExtraFile(sidecar);
      planStream("subtitle", 1, 0, {c.target});
    } else {
      planStream(c.kind, 0, 0, {c.target});
    }
    Args args;
    EXPECT_FALSE(job->construct_ffmpeg_args(args, "/out.mp4")) << c.error;
    EXPECT_EQ(job->errorMessage, c.error);
    // Subtitle cases pass here whatever needsStreamConversion answers.
    EXPECT_TRUE(job->needsStreamConversion(true, true) || std::string(c.kind) == "subtitle")
        << "a refused target never counts as unchanged: " << c.error;
  }
}

}  // namespace
}  // namespace vexa::test

/*
 * Checks the choices made before a tool runs: the file extensions, whether a stream or the whole
 * file has to be converted, and which decoder and encoder are used. plan() puts a matched job
 * together by hand, without a rule search, so that a row can vary one thing at a time. Setups then
 * alter the planned job, its streams or its context, and therefore have to run after plan(). One
 * test compares the decision with the argument list really built, because the two must not drift
 * apart. The codec name and decoder tests need no plan.
 */
#include <gtest/gtest.h>

#include <functional>

#include "conversion_test_support.h"

namespace vexa::test {
namespace {

// Plans one video and one audio stream by hand, with the given targets.
class DecisionTest : public ::testing::Test {
 protected:
  DecisionTest() { addStandardCodecs(definition); }

  // Replaces media, context, targets and job, so a reference or stream pointer from an earlier
  // call must not be used afterwards. The source is the same in all plans apart from its type:
  // 1280x720 at 25 fps with stereo audio.
  VXConversion& plan(const std::string& sourceType, VXAttributeMap container,
                     std::vector<VXAttributeMap> videoTargets,
                     std::vector<VXAttributeMap> audioTargets) {
    // Drops the overrides of the previous row; the definition is kept, since no row changes it.
    context = VXMapContext();
    media = makeMedia("/in." + sourceType, sourceType);
    video = addVideo(*media, "avc1", 1280, 720, 25);
    audio = addAudio(*media, "AAC", 2);
    // The job gets pointers to these pairs and into the container list, so the targets are filled
    // in first and must not be reassigned while the job is in use.
    containerPair.to = {container};
    videoPair.to = videoTargets;
    audioPair.to = audioTargets;
    job = std::make_unique<VXConversion>(media, &context, &definition);
    // These lists run in parallel: entry 0 is the video stream and entry 1 the audio, and the
    // rules have to follow the same order.
    job->streamTypes = {"video", "audio"};
    job->streamSources = {0, 0};
    job->streamIndexes = {0, 0};
    job->streamRules = {&videoPair, &audioPair};
    job->containerTarget = &containerPair.to[0];
    // Stands in for a successful rule search. Without it needsConversion() answers false, as the
    // unmatched row shows.
    job->bMatched = true;
    return *job;
  }

 public:  // reached by the case setups
  VXDefinition definition;
  VXMapContext context;
  VXMediaInfoPtr media;
  VXVideoInfo* video = nullptr;
  VXAudioInfo* audio = nullptr;
  VXConversionRulePair containerPair{"container"}, videoPair{"video"}, audioPair{"audio"};
  // Declared last, so it is destroyed before the definition, context and pairs it points to.
  std::unique_ptr<VXConversion> job;
};

VXAttributeMap codec(VXAttributePtr c) { return attrs({{"codec", c}}); }
VXAttributeMap containerType(const std::string& t) { return attrs({{"container_type", str(t)}}); }

// Copy and a missing container_type both keep the source's type. The working extension may differ
// from the final one: for mp4 it is mov, while mov, which names none, works under its own.
TEST_F(DecisionTest, Extensions) {
  struct Case {
    const char* name;
    const char* source;
    VXAttributeMap target;
    const char* extension;
    const char* working;
  } cases[] = {
      {"copy", "mkv", containerType("copy"), "mkv", "mkv"},
      {"no container_type", "mkv", {}, "mkv", "mkv"},
      {"mp4 works as mov", "mkv", containerType("mp4"), "mp4", "mov"},
      {"no working extension", "mkv", containerType("mov"), "mov", "mov"},
  };
  for (const Case& c : cases) {
    VXConversion& j = plan(c.source, c.target, {codec(str("copy"))}, {codec(str("copy"))});
    EXPECT_EQ(j.getExtension(), c.extension) << c.name;
    EXPECT_EQ(j.getWorkingExtension(), c.working) << c.name;
    EXPECT_EQ(j.getSourceExtension(), c.source) << c.name;
  }
}

TEST_F(DecisionTest, NeedsConversion) {
  const VXAttributeMap copy = codec(str("copy"));
  auto rotated = [](DecisionTest& t) { t.video->setRotation(90); };
  auto bitsOverride = [](DecisionTest& t) { t.context.setOverride("bits", num(320000)); };
  auto samplerateOverride = [](DecisionTest& t) {
    t.context.setOverride("samplerate", num(44100));
  };
  auto jobForce = [](DecisionTest& t) { t.job->bForce = true; };
  auto unmatched = [](DecisionTest& t) { t.job->bMatched = false; };
  // The file answer is not just the two stream answers joined: a new container alone makes it true
  // with both streams unchanged, and an unmatched job makes it false although both streams differ.
  struct Needs {
    bool audio, video, file;  // needsStreamConversion(audio / video), needsConversion
  };
  struct Case {
    const char* name;
    const char* source;
    const char* containerType;
    VXAttributeMap videoTarget;
    // One source stream may have several targets, and a single one that converts is enough: copy
    // plus ac3 counts as converted.
    std::vector<VXAttributeMap> audioTargets;
    std::function<void(DecisionTest&)> setup;
    Needs needs;
  } cases[] = {
      // clang-format off
      {"all copy", "mp4", "copy", copy, {copy}, nullptr, {false, false, false}},
      {"other container", "mov", "mp4", copy, {copy}, nullptr, {false, false, true}},
      {"same container, streams decide", "mp4", "mp4", copy, {copy}, nullptr,
       {false, false, false}},
      {"second audio target converts", "mp4", "copy", copy, {copy, codec(str("ac3"))}, nullptr,
       {true, false, true}},
      {"same codec in function form", "mp4", "copy", codec(fn("h264", "main")),
       {codec(str("aac"))}, nullptr, {false, false, false}},
      {"rotation forces video", "mp4", "copy", codec(fn("h264", "main")), {codec(str("aac"))},
       rotated, {false, true, true}},
      {"copy target with size limit re-encodes", "mp4", "copy",
       attrs({{"codec", str("copy")}, {"size", fn("limit", "640", "360")}}), {copy}, nullptr,
       {false, true, true}},
      {"copy target with channel limit re-encodes", "mp4", "copy", copy,
       {attrs({{"codec", str("copy")}, {"channels", fn("limit", "1")}})}, nullptr,
       {true, false, true}},
      {"override the encoder takes", "mp4", "copy", copy, {codec(str("aac"))}, bitsOverride,
       {true, false, true}},
      // The aac template here has no $samplerate: re-encoding would not apply it.
      {"override the encoder does not take", "mp4", "copy", copy, {codec(str("aac"))},
       samplerateOverride, {false, false, false}},
      {"force flag", "mp4", "copy", attrs({{"codec", str("copy")}, {"force", num(1)}}), {copy},
       nullptr, {false, true, true}},
      {"job force", "mp4", "copy", copy, {copy}, jobForce, {true, true, true}},
      {"different video codec", "mp4", "copy", codec(str("mpeg4")), {copy}, nullptr,
       {false, true, true}},
      {"unmatched job", "mov", "mp4", codec(str("mpeg4")), {codec(str("ac3"))}, unmatched,
       {true, true, false}},
      // clang-format on
  };
  for (const Case& c : cases) {
    plan(c.source, containerType(c.containerType), {c.videoTarget}, c.audioTargets);
    // Runs after plan(), which would otherwise wipe out the rotation, override or flag it sets.
    if (c.setup) c.setup(*this);
    EXPECT_EQ(job->needsStreamConversion(true, false), c.needs.audio) << c.name;
    EXPECT_EQ(job->needsStreamConversion(false, true), c.needs.video) << c.name;
    EXPECT_EQ(job->needsConversion(), c.needs.file) << c.name;
  }
}

// The decision must be the builder's: every stream the argument list
// copies counts as unchanged, every other as converted.
TEST_F(DecisionTest, AgreesWithArgumentBuilder) {
  // The source is avc1 at 1280x720 and 25 fps, so both limits here bite and turn a copy target
  // into a re-encode. Plain h264 names the codec the source already has.
  std::vector<VXAttributeMap> targets = {
      codec(str("copy")),
      codec(str("h264")),
      codec(str("mpeg4")),
      attrs({{"codec", str("copy")}, {"size", fn("limit", "640", "360")}}),
      attrs({{"codec", str("copy")}, {"fps", fn("limit", "20")}}),
      attrs({{"codec", fn("h264", "high")}, {"force", num(1)}}),
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    plan("mp4", containerType("copy"), {targets[i]}, {codec(str("copy"))});
    std::vector<std::string> args;
    ASSERT_TRUE(job->add_video_parameters(*video, targets[i], args, 0)) << i;
    // The list starts empty, so its second entry is the value of the first option, the codec:
    // either copy or an encoder name.
    bool copied = args.size() >= 2 && args[1] == "copy";
    EXPECT_EQ(job->needsStreamConversion(false, true), !copied) << "target " << i;
  }
}

// Only the part before a parenthesis counts, so h264(main) equals h264, but a name that starts
// with the parenthesis is compared whole. Case matters. In decoder patterns ? and . stand for one
// character, and the lengths must agree: avc does not match avc1.
TEST(CodecsMatchTest, Cases) {
  EXPECT_TRUE(codecsMatch("h264(main)", "h264"));
  EXPECT_TRUE(codecsMatch("(x)", "(x)"));
  EXPECT_FALSE(codecsMatch("(x)", "(y)"));
  EXPECT_FALSE(codecsMatch("h264", "H264"));
  EXPECT_TRUE(decoderMatchCodec("avc?", "avc1"));
  EXPECT_TRUE(decoderMatchCodec("....", "mp4v"));
  EXPECT_FALSE(decoderMatchCodec("avc", "avc1"));
  EXPECT_TRUE(decoderMatchCodec("", ""));
}

// The decoder list is read from the left, and names in parentheses restrict an entry to those
// video codecs: mp4v is not among quicktime's, so ffmpeg follows. A source without video cannot
// meet the restriction either. An empty first entry gives ffmpeg although quicktime stands after
// it, and so does a type the definition lacks.
TEST(DecoderTest, SelectionFromContainerList) {
  VXDefinition definition;
  DefinitionBuilder(definition)
      .container("mov", {"mov"}, attrs({{"decoder", str("quicktime(avc1:jpeg), ffmpeg")}}))
      .container("odd", {"odd"}, attrs({{"decoder", str(", quicktime")}}))
      .container("m4a", {"m4a"}, attrs({{"encoder", str("coreaudio")}}));
  struct Case {
    const char* type;
    const char* videoCodec;  // null: no video
    const char* decoder;
  } cases[] = {{"mov", "avc1", "quicktime"}, {"mov", "jpeg", "quicktime"},
               {"mov", "mp4v", "ffmpeg"},    {"mov", nullptr, "ffmpeg"},
               {"odd", "avc1", "ffmpeg"},    {"mkv", "avc1", "ffmpeg"}};
  for (const Case& c : cases) {
    VXMediaInfoPtr media = makeMedia("/in", c.type);
    if (c.videoCodec) addVideo(*media, c.videoCodec, 64, 64);
    VXConversion job(media, nullptr, &definition);
    EXPECT_EQ(job.getDecoder(), c.decoder) << c.type << " " << (c.videoCodec ? c.videoCodec : "-");
  }
  VXConversion job(makeMedia("/in.wav", "wav"), nullptr, &definition);
  EXPECT_EQ(job.getEncoder(), "ffmpeg");
  VXConversionRulePair pair("container");
  pair.to = {containerType("m4a")};
  // The encoder follows the target container, not the source: the same wav job moves from ffmpeg
  // to coreaudio once m4a is its target.
  job.containerTarget = &pair.to[0];
  EXPECT_EQ(job.getEncoder(), "coreaudio");
}

}  // namespace
}  // namespace vexa::test

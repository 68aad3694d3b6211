/*
 * Matches hand-made media against small rule definitions and checks which rule each stream and the
 * container get. The fixture holds one definition, preloaded with the shared codecs, a builder
 * that writes into it, and the parameters a host would set. Typically a test adds destinations and
 * entries, makes a job, calls findConversionMatch and reads the result through logMatch, dump or
 * the job's fields. Entries are tried in the order they were added, so the order of the build
 * calls matters. The last test does no matching and asks VXConversionValues directly for the
 * values that rules compare.
 */
#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "conversion/conversion_values.h"
#include "conversion_test_support.h"

namespace vexa::test {
namespace {

VXAttributeMap copyTarget() { return attrs({{"codec", str("copy")}}); }

// The job gets plain pointers to context and definition. job_ is declared last, so it is destroyed
// before both of them; build holds a reference to definition and must stay below it.
class MatchTest : public ::testing::Test {
 protected:
  MatchTest() { addStandardCodecs(definition); }

  // Each call replaces the previous job, so a reference from an earlier call dangles after the
  // next one. Copy out what has to be compared between two jobs.
  VXConversion& job(VXMediaInfoPtr media) {
    job_ = std::make_unique<VXConversion>(media, &context, &definition);
    return *job_;
  }

  VXDefinition definition;
  DefinitionBuilder build{definition};
  VXMapContext context;
  std::unique_ptr<VXConversion> job_;
};

// An mp4 with one h264 video, two AAC audio and one subtitle stream.
VXMediaInfoPtr movie() {
  // Adding order gives the stream numbers that dump prints: video is 0, the audio streams are 1
  // and 2, the subtitle is 3. The codecs are given as raw names such as avc1, which
  // addStandardCodecs maps to h264.
  VXMediaInfoPtr media = makeMedia("/movie.mp4", "mp4");
  addVideo(*media, "avc1", 1280, 720);
  addAudio(*media, "AAC");
  addAudio(*media, "AC-3", 6);
  addSubtitle(*media, "tx3g");
  return media;
}

// The tv entry comes first but does not serve ipod, so the second entry is used. No pair of it
// takes the subtitle stream, yet the match succeeds.
TEST_F(MatchTest, FirstServingEntryWinsAndSubtitlesAreOptional) {
  build.destination("ipod").destination("tv");
  build.entry({"tv"}).pair("container", any("container_type"), {copyTarget()});
  build.entry({"ipod"})
      .pair("container", is("container_type", "mp4"), {attrs({{"container_type", str("mp4")}})})
      .pair("video", is("codec", "h264"), {copyTarget()})
      .pair("audio", any("codec"), {attrs({{"codec", str("aac")}, {"debug", str("stereo")}})});
  build.entry({"ipod"}).pair("container", any("container_type"), {copyTarget()});

  VXConversion& j = job(movie());
  EXPECT_TRUE(j.findConversionMatch("ipod"));
  EXPECT_TRUE(j.bMatched);
  // logMatch prints a target's debug text in place of its codec, hence stereo and not aac. dump
  // prints the full target.
  EXPECT_EQ(j.logMatch(), "video:copy \naudio:stereo \naudio:stereo \nsubtitle:Not Matched\n");
  EXPECT_EQ(j.dump(),
            "Container -> Match Found\n"
            "   container_type=mp4\n"
            "Stream 0 : video - 0 -> Match Found\n"
            "   codec=copy\n"
            "Stream 1 : audio - 0 -> Match Found\n"
            "   codec=aac,debug=stereo\n"
            "Stream 2 : audio - 1 -> Match Found\n"
            "   codec=aac,debug=stereo\n"
            "Stream 3 : subtitle - 0 -> Not Matched\n");
  // Compared by address: rules[1] is the first ipod entry, and pairs[1] its video pair, after the
  // container pair at 0.
  EXPECT_EQ(j.streamRules[0], definition.rules[1]->pairs[1].get());
}

TEST_F(MatchTest, FullMatchLineOnlyWhenSubtitlesMatchToo) {
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  std::string out;
  // The sink is global and writes into a local string, so it has to be taken out again before this
  // test ends.
  setDiagnosticSink([&out](std::string_view text) { out += text; });
  EXPECT_TRUE(job(movie()).findConversionMatch("ipod"));
  EXPECT_EQ(out.find("Full Match Succeeded!"), std::string::npos);

  // The builder adds to the entry started last, so this completes the entry above. The second job
  // then has a pair for its subtitle as well, and the cleared text holds only that run's lines.
  build.pair("subtitle", any("codec"), {copyTarget()});
  out.clear();
  EXPECT_TRUE(job(movie()).findConversionMatch("ipod"));
  setDiagnosticSink(nullptr);
  EXPECT_NE(out.find("Full Match Succeeded!"), std::string::npos);
}

// One definition serves all cases, which differ in destination, request and exclusions. ipod has a
// single entry, with a video pair; music and silent each also have one without the kind of stream
// they do not want.
TEST_F(MatchTest, PlanningScenarios) {
  build.destination("ipod")
      .destination("music", attrs({{"isaudio", num(1)}}))
      .destination("silent", attrs({{"isvideo", num(1)}}));
  build.entry({"ipod", "music", "silent"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  build.entry({"music"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  build.entry({"silent"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()});

  struct Case {
    const char* name;
    const char* destination;
    bool audioOnly;
    // In a mod the second number is the stream type (0 video, 1 audio, 2 subtitle) and the last
    // the action, where 0 excludes. So {0, 1, 1, 0} drops one of the two audio lines, while the
    // same mod with action 3 changes nothing.
    std::vector<ConversionMod> mods;
    bool extraFile;
    const char* plan;  // logMatch
  } cases[] = {
      {"everything",
       "ipod",
       false,
       {},
       false,
       "video:copy \naudio:copy \naudio:copy \nsubtitle:Not Matched\n"},
      {"audio excluded",
       "ipod",
       false,
       {{0, 1, 1, 0}},
       false,
       "video:copy \naudio:copy \nsubtitle:Not Matched\n"},
      {"other action ignored",
       "ipod",
       false,
       {{0, 1, 1, 3}},
       false,
       "video:copy \naudio:copy \naudio:copy \nsubtitle:Not Matched\n"},
      {"video exclusion has no effect",
       "ipod",
       false,
       {{0, 0, 0, 0}},
       false,
       "video:copy \naudio:copy \naudio:copy \nsubtitle:Not Matched\n"},
      {"subtitle excluded",
       "ipod",
       false,
       {{0, 2, 0, 0}},
       false,
       "video:copy \naudio:copy \naudio:copy \n"},
      {"audio-only destination: first audio per file",
       "music",
       false,
       {},
       true,
       "audio:copy \naudio:copy \nsubtitle:Not Matched\n"},
      {"audio-only request", "ipod", true, {}, false, "audio:Not Matched\nsubtitle:Not Matched\n"},
      {"video-only destination", "silent", false, {}, false, "video:copy \nsubtitle:Not Matched\n"},
      {"extra file video never planned",
       "ipod",
       false,
       {},
       true,
       "video:copy \naudio:copy \naudio:copy \naudio:copy \naudio:copy \nsubtitle:Not Matched\n"},
  };
  for (const Case& c : cases) {
    VXMediaInfoPtr main = movie();
    addVideo(*main, "avc1", 640, 480);  // a second video stream is never planned
    // The main file has two audio streams and the extra file two more. ipod plans all four, while
    // the audio-only destination takes one from each file and so prints two lines.
    VXConversion& j = job(main);
    j.bAudioOnly = c.audioOnly;
    if (c.extraFile) {
      VXMediaInfoPtr extra = makeMedia("/extra.mkv", "mkv");
      addVideo(*extra, "avc1", 640, 480);
      addAudio(*extra, "AAC");
      addAudio(*extra, "AAC");
      j.addExtraFile(extra);
    }
    // The only case that fails: the one entry serving ipod has a video pair, which rules it out
    // for an audio-only request. The case is found by its name, so renaming it in the table would
    // turn the expectation around.
    bool expectMatch = std::string(c.name) != "audio-only request";
    EXPECT_EQ(j.findConversionMatch(c.destination, c.mods), expectMatch) << c.name;
    EXPECT_EQ(j.logMatch(), c.plan) << c.name;
  }
}

// The first entry could take the audio too, but its video pair excludes it. The entries have
// different audio targets, copy and aac, so the plan shows which one was used.
TEST_F(MatchTest, EntriesWithVideoPairsSkippedForAudioOnlyRequest) {
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  build.entry({"ipod"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("audio", any("codec"), {attrs({{"codec", str("aac")}})});
  VXConversion& j = job(movie());
  j.bAudioOnly = true;
  EXPECT_TRUE(j.findConversionMatch("ipod"));
  EXPECT_TRUE(j.bNoVideo);
  EXPECT_EQ(j.logMatch(), "audio:aac \nsubtitle:Not Matched\n");
}

TEST_F(MatchTest, FailuresLeaveTheLastEntryTried) {
  build.destination("ipod").destination("other");
  build.entry({"ipod"})
      .pair("container", is("container_type", "mov"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  // The file is mp4 and the only entry wants mov. The streams still get their pairs from that
  // entry, so a filled plan does not mean a match: bMatched and the return value tell.
  VXConversion& j = job(movie());
  EXPECT_FALSE(j.findConversionMatch("ipod")) << "container pair fails";
  EXPECT_FALSE(j.bMatched);
  // 26 characters reach just past the line break to the S of the first stream line, which shows
  // that no container attributes are printed in between.
  EXPECT_EQ(j.dump().substr(0, 26), "Container -> Not Matched\nS");
  EXPECT_EQ(j.logMatch(), "video:copy \naudio:copy \naudio:copy \nsubtitle:Not Matched\n");
  EXPECT_FALSE(j.findConversionMatch("other")) << "no entry serves it";
}

TEST_F(MatchTest, ContainerFailureFallsToNextEntry) {
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("container", is("container_type", "mov"), {copyTarget()})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  build.entry({"ipod"})
      .pair("container", any("container_type"), {attrs({{"container_type", str("m4v")}})})
      .pair("video", any("codec"), {copyTarget()})
      .pair("audio", any("codec"), {copyTarget()});
  VXConversion& j = job(movie());
  EXPECT_TRUE(j.findConversionMatch("ipod"));
  // containerTarget points at the definition's own map, not at a copy, so the definition has to
  // outlive the job.
  EXPECT_EQ(j.containerTarget, &definition.rules[1]->pairs[0]->to[0]);
}

TEST_F(MatchTest, IllegalContainerChangesNothingElse) {
  build.destination("ipod");
  build.entry({"ipod"}).pair("container", any("container_type"), {copyTarget()});
  // addStandardCodecs marks avi as illegal. The wildcard pair would accept the container
  // otherwise, so the refusal comes from that mark.
  VXMediaInfoPtr media = makeMedia("/clip.avi", "avi");
  VXConversion& j = job(media);
  // A marker: the refused match must leave this name in place, although it does set the
  // destination.
  j.matchedNames.push_back("earlier");
  EXPECT_FALSE(j.findConversionMatch("ipod"));
  EXPECT_EQ(j.destination, "ipod");
  EXPECT_EQ(j.matchedNames.size(), 1u);
}

TEST_F(MatchTest, EmptyFileAndEmptyDefinition) {
  VXConversion& j = job(makeMedia("/empty.mp4", "mp4"));
  EXPECT_FALSE(j.findConversionMatch("ipod")) << "no rules entries";
  // The rules are added after the job was made. The job sees them because it keeps a pointer to
  // the definition.
  build.destination("ipod");
  build.entry({"ipod"}).pair("container", any("container_type"), {copyTarget()});
  EXPECT_TRUE(j.findConversionMatch("ipod")) << "T = 0 needs only the container";
}

// For avc1 both video pairs would fit, since it maps to h264, and the earlier one wins. wmv3 is in
// no codec table, fails the h264 test and falls to the wildcard.
TEST_F(MatchTest, FirstPairOfTheEntryTakesTheStream) {
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", is("codec", "h264"), {attrs({{"codec", str("h264")}})})
      .pair("video", any("codec"), {attrs({{"codec", str("mpeg4")}})});
  struct Case {
    const char* codec;
    const char* plan;
  } cases[] = {{"avc1", "video:h264 \n"}, {"wmv3", "video:mpeg4 \n"}};
  for (const Case& c : cases) {
    VXMediaInfoPtr media = makeMedia("/v.mp4", "mp4");
    addVideo(*media, c.codec, 640, 480);
    VXConversion& j = job(media);
    EXPECT_TRUE(j.findConversionMatch("ipod")) << c.codec;
    EXPECT_EQ(j.logMatch(), c.plan) << c.codec;
  }
}

// The first entry fails on its container, mov against mp4, but its video pair has matched by then
// and leaves the name main_video behind. The second entry's ifmatch finds that name, so names must
// survive a failed entry.
TEST_F(MatchTest, IfmatchAcrossEntries) {
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("video", any("codec"), {copyTarget()}, "main_video")
      .pair("container", is("container_type", "mov"), {copyTarget()});
  build.entry({"ipod"})
      .pair("container", any("container_type"), {copyTarget()})
      .pair("video", truth(new VXAttributeFunction("ifmatch", "main_video")),
            {attrs({{"codec", str("h264")}})});
  VXMediaInfoPtr media = makeMedia("/v.mp4", "mp4");
  addVideo(*media, "avc1", 640, 480);
  VXConversion& j = job(media);
  EXPECT_TRUE(j.findConversionMatch("ipod"));
  EXPECT_EQ(j.logMatch(), "video:h264 \n");
  EXPECT_EQ(j.matchedNames, std::vector<std::string>{"main_video"});
}

TEST_F(MatchTest, CanuseAlias) {
  // ipod-touch has no entry of its own and borrows those of ipod through canuse. The job still
  // records the destination that was asked for.
  build.destination("ipod").destination("ipod-touch", attrs({{"canuse", str("ipod")}}));
  build.entry({"ipod"}).pair("container", any("container_type"), {copyTarget()});
  VXConversion& j = job(makeMedia("/a.mp4", "mp4"));
  EXPECT_TRUE(j.findConversionMatch("ipod-touch"));
  EXPECT_EQ(j.destination, "ipod-touch");
}

TEST_F(MatchTest, ParameterTests) {
  build.parameter("hd", attrs({{"default", num(1)}}));
  build.destination("ipod");
  // Both pairs are for the container: the first applies when hd is true, and the wildcard catches
  // the rest. The debug text of the chosen target tells which one it was.
  build.entry({"ipod"})
      .pair("container", truth(new VXAttributeParameter("hd")), {attrs({{"debug", str("hd")}})})
      .pair("container", any("container_type"), {attrs({{"debug", str("sd")}})});
  struct Case {
    const char* name;
    VXAttributePtr hostValue;  // null: the host has none
    bool hd;
  } cases[] = {{"default 1 applies", nullptr, true},
               {"host string 0", str("0"), false},
               {"host true", str("true"), true}};
  for (const Case& c : cases) {
    // The context is shared by all cases, so every case sets hd anew, with null for the case that
    // relies on the declared default.
    context.setParameter("hd", c.hostValue);
    VXConversion& j = job(makeMedia("/a.mp4", "mp4"));
    ASSERT_TRUE(j.findConversionMatch("ipod")) << c.name;
    EXPECT_EQ(j.containerTarget->get("debug")->stringValue(), c.hd ? "hd" : "sd") << c.name;
  }
}

TEST_F(MatchTest, ParameterWithoutDefaultIsFalse) {
  build.parameter("nodefault");
  build.destination("ipod");
  build.entry({"ipod"})
      .pair("container", truth(new VXAttributeParameter("nodefault")),
            {attrs({{"debug", str("on")}})})
      .pair("container", any("container_type"), {attrs({{"debug", str("off")}})});
  VXConversion& j = job(makeMedia("/a.mp4", "mp4"));
  ASSERT_TRUE(j.findConversionMatch("ipod"));
  EXPECT_EQ(j.containerTarget->get("debug")->stringValue(), "off");
  // A job may have no context at all; the parameter is then false in the same way.
  VXConversion noContext(makeMedia("/a.mp4", "mp4"), nullptr, &definition);
  ASSERT_TRUE(noContext.findConversionMatch("ipod"));
  EXPECT_EQ(noContext.containerTarget->get("debug")->stringValue(), "off");
}

TEST_F(MatchTest, RuleValues) {
  VXMediaInfoPtr media = makeMedia("/a.m4v", "m4v");
  VXVideoInfo* video = addVideo(*media, "avc1", 1920, 1080, 29.97);
  video->setInterlaced(false);
  VXAudioInfo* audio = addAudio(*media, "mystery");
  VXConversion& j = job(media);
  // No match is run here, so the destination that rules may ask for is set by hand.
  j.destination = "ipod";
  VXConversionValues v("video", video, &j);
  VXConversionValues a("audio", audio, &j);
  EXPECT_EQ(v.getLeft("size")->stringValue(), "1920x1080");
  EXPECT_EQ(a.getLeft("size"), nullptr) << "audio has no size";
  EXPECT_EQ(v.getLeft("codec")->stringValue(), "h264");
  EXPECT_EQ(a.getLeft("codec")->stringValue(), "mystery");
  // The rules see the container's name, not the file's type: m4v is listed under mp4.
  EXPECT_EQ(a.getLeft("container_type")->stringValue(), "mp4");
  EXPECT_EQ(v.getLeft("destination")->stringValue(), "ipod");
  // A known false gives the number 0, whereas a value that does not apply to the stream, as for
  // audio below, gives null.
  EXPECT_EQ(v.getLeft("interlaced")->numberValue(), 0);
  EXPECT_EQ(a.getLeft("interlaced"), nullptr);
  EXPECT_EQ(v.getLeft("fps")->numberValue(), 29.97);
  EXPECT_EQ(a.getLeft("channels")->numberValue(), 2);
  EXPECT_EQ(v.getLeft("fullpath"), nullptr) << "names outside the table";
  // On the right side, ifmatch with two arguments and a parameter the definition does not declare
  // both give null instead of throwing.
  VXAttributeFunction two("ifmatch", "a", "b");
  EXPECT_EQ(v.getRight(&two), nullptr);
  VXAttributeParameter undeclared("nothing");
  EXPECT_EQ(v.getRight(&undeclared), nullptr);
}

}  // namespace
}  // namespace vexa::test

/*
 * Checks how a definition is built up call by call, how its entries are then found, and how it
 * prints itself. Containers, codecs and parameters are searched in the order they were declared
 * and the first match wins, whereas properties given again for a destination replace the earlier
 * ones. The building calls depend on order: properties go to the destination added last, and rule
 * calls go to the entry and pair begun last. Dumps are compared as complete text, so any change in
 * order, spacing or number format fails here.
 */
#include "definition/definition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag_capture.h"

namespace vexa {
namespace {

VXAttributePtr str(const char* t) { return std::make_shared<VXAttributeString>(t); }
VXAttributePtr num(double v) { return std::make_shared<VXAttributeNumber>(v); }

// A null value is stored like any other, which lets tests check that a property present but null
// counts as absent.
VXAttributeMap props(std::initializer_list<std::pair<const char*, VXAttributePtr>> entries) {
  VXAttributeMap map;
  for (const auto& [name, value] : entries) map.set(name, value);
  return map;
}

using test::DiagCapture;

// Separator line expected before each diagnostic message of the destination checks.
const std::string kDashes(70, '-');

TEST(Container, ExtensionsIgnoreCaseAndFirstDeclaredWins) {
  VXDefinition d;
  d.add_container("quicktime", {"mov", "qt"}, props({{"reader", str("mediainfo")}}));
  // "MOV" claims an extension the first container already has in lower case. As case is ignored,
  // each spelling of it must still lead to quicktime.
  d.add_container("mp4", {"mp4", "MOV"}, props({{"reader", str("ffmpeg")}}));
  ASSERT_NE(d.match_container("mov"), nullptr);
  EXPECT_EQ(d.match_container("mov")->name, "quicktime");
  EXPECT_EQ(d.match_container("MOV")->name, "quicktime");
  EXPECT_EQ(d.match_container("Mov")->name, "quicktime");
  EXPECT_EQ(d.match_container("mp4")->name, "mp4");
  EXPECT_EQ(d.match_container("avi"), nullptr);
  EXPECT_EQ(d.match_container(""), nullptr);
  EXPECT_EQ(d.getContainerReader("qt"), "mediainfo");
  EXPECT_EQ(d.getContainerReader("MP4"), "ffmpeg");
  EXPECT_EQ(d.getContainerReader("avi"), "");
  // A known container without the property gives the same empty string as the unknown extension
  // above, so callers cannot tell the two apart from this result.
  EXPECT_EQ(d.getContainerWorkingExtension("mov"), "");
}

TEST(Container, Properties) {
  VXContainer c("mp4", {"mp4"},
                props({{"reader", str("mediainfo")},
                       {"workingextension", str("mov")},
                       {"decoder", str("quicktime(avc1), ffmpeg")},
                       {"encoder", str("ffmpeg")},
                       {"thumbnail", str("ffmpeg")}}));
  EXPECT_EQ(c.getReader()->stringValue(), "mediainfo");
  EXPECT_EQ(c.getWorkingExtension()->stringValue(), "mov");
  EXPECT_EQ(c.getDecoder()->stringValue(), "quicktime(avc1), ffmpeg");
  EXPECT_EQ(c.getEncoder()->stringValue(), "ffmpeg");
  EXPECT_EQ(c.getThumbnailDecoder()->stringValue(), "ffmpeg");
  EXPECT_FALSE(c.isIllegal());
  // A property counts as true for the number 1 or the text "T". The text "yes" and a null value
  // both count as false.
  EXPECT_TRUE(VXContainer("x", {}, props({{"illegal", num(1)}})).isIllegal());
  EXPECT_TRUE(VXContainer("x", {}, props({{"illegal", str("T")}})).isIllegal());
  EXPECT_FALSE(VXContainer("x", {}, props({{"illegal", str("yes")}})).isIllegal());
  EXPECT_FALSE(VXContainer("x", {}, props({{"illegal", nullptr}})).isIllegal());
  // On the container itself a missing property is a null pointer, so the result must be checked
  // before stringValue is called. The definition's lookups by extension return an empty string
  // instead.
  VXContainer bare("x", {}, VXAttributeMap());
  EXPECT_EQ(bare.getReader(), nullptr);
  EXPECT_EQ(bare.getEncoder(), nullptr);

  VXDefinition d;
  d.add_container("mp4", {"mp4"}, c.properties);
  EXPECT_EQ(d.getContainerWorkingExtension("mp4"), "mov");
}

// A star is a wildcard only at the start or end of a pattern and may stand for no characters at
// all, so "avc*" matches "avc". Inside a pattern it is an ordinary character: "a*c" matches "a*c"
// but not "abc". Case is ignored, and without a star the whole text has to match.
TEST(Codec, CheckMatchPatterns) {
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  const std::vector<Row> rows = {
      {"avc*", "avc1", true},     {"avc*", "avc", true},
      {"avc*", "av", false},      {"avc*", "xavc1", false},
      {"*264", "x264", true},     {"*264", "h264", true},
      {"*264", "264", true},      {"*264", "h2645", false},
      {"*mp4*", "isomp4a", true}, {"*mp4*", "mp4", true},
      {"*mp4*", "mp3", false},    {"*", "", true},
      {"*", "anything", true},    {"**", "", true},
      {"avc", "avc", true},       {"avc", "avc1", false},
      {"avc", "AVC", true},       {"a*c", "abc", false},
      {"a*c", "a*c", true},       {"", "", true},
      {"", "x", false},           {"*AAC", "AAC", true},
      {"XVID", "XviD", true},     {"*mpeg4/ISO/ASP", "V_MPEG4/ISO/ASP", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VXCodec::checkMatch(row.pattern, row.text), row.match)
        << row.pattern << " ~ " << row.text;
  }
}

// A codec is found either when the text begins with its name, case counting, or when one of its
// patterns matches, case ignored. So "mpeg4-part2" finds mpeg4 while "MPEG4" finds nothing. Both
// tests are made on one codec before the next is tried, which is why "avc1" gives h264 and not the
// later codec of exactly that name.
TEST(Codec, MatchByNamePrefixOrPatternFirstDeclaredWins) {
  VXDefinition d;
  d.add_codec("h264", {"avc1", "*AVC"});
  d.add_codec("mpeg4", {"mp4v"});
  d.add_codec("avc1", {});  // its name equals a text the earlier codec matches
  EXPECT_EQ(d.match_codec("h264")->name, "h264");
  EXPECT_EQ(d.match_codec("h264 (avc1)")->name, "h264");
  // Found through the pattern "*AVC", since the text does not begin with a codec name.
  EXPECT_EQ(d.match_codec("V_MPEG4/ISO/AVC")->name, "h264");
  EXPECT_EQ(d.match_codec("avc1")->name, "h264");
  EXPECT_EQ(d.match_codec("mpeg4")->name, "mpeg4");
  EXPECT_EQ(d.match_codec("mpeg4-part2")->name, "mpeg4");
  EXPECT_EQ(d.match_codec("MPEG4"), nullptr);
  EXPECT_EQ(d.match_codec("mp4v")->name, "mpeg4");
  EXPECT_EQ(d.match_codec("mpeg"), nullptr);
  EXPECT_EQ(d.match_codec(""), nullptr);
  // matchesCodec looks at the patterns alone, so the codec's own name is not enough for it.
  EXPECT_TRUE(d.codecs[0]->matchesCodec("avc1"));
  EXPECT_FALSE(d.codecs[0]->matchesCodec("h264"));
}

TEST(Codec, OptionSets) {
  VXDefinition d;
  d.add_codec("h264", {});
  // A second codec of the same name is allowed in the list, but option sets are attached by name
  // and reach only the first.
  d.add_codec("h264", {});
  d.add_codec("aac", {});
  EXPECT_EQ(d.codecs[0]->getAttribute("vcodec"), nullptr) << "no default set yet";
  d.add_codec_option("h264", "high", props({{"ffmpeg", str("-profile:v high")}}));
  EXPECT_EQ(d.codecs[0]->getAttribute("ffmpeg"), nullptr) << "only the default set is read";
  d.add_codec_option("h264", "default", props({{"vcodec", str("libx264")}}));
  // Giving a set again under the same name makes the later values count. It does not add another
  // set, so the codec ends up with two: "high" and "default".
  d.add_codec_option("h264", "default", props({{"vcodec", str("libx265")}, {"x", num(1)}}));
  // Options for an undeclared codec are dropped without creating one.
  d.add_codec_option("nosuch", "default", props({{"vcodec", str("none")}}));
  EXPECT_EQ(d.codecs[0]->getAttribute("vcodec")->stringValue(), "libx265");
  EXPECT_EQ(d.codecs[0]->getAttribute("x")->numberValue(), 1.0);
  EXPECT_EQ(d.codecs[0]->getAttribute("ffmpeg"), nullptr);
  EXPECT_EQ(d.codecs[0]->options.size(), 2u);
  EXPECT_TRUE(d.codecs[1]->options.empty()) << "the first codec of that name takes the set";
  EXPECT_TRUE(d.codecs[2]->options.empty());
}

// Parameter names must match completely and in case, unlike codec names, where a text that merely
// begins with the name is enough. Of two declarations the first counts, so the default stays 1.
TEST(Parameter, LookupAndDefault) {
  VXDefinition d;
  d.add_parameter("deinterlace", props({{"default", num(1)}}));
  d.add_parameter("deinterlace", props({{"default", num(0)}}));
  d.add_parameter("fast", VXAttributeMap());
  EXPECT_EQ(d.match_parameter("deinterlace")->getDefaultAsAttribute()->numberValue(), 1.0);
  EXPECT_EQ(d.match_parameter("fast")->getDefaultAsAttribute(), nullptr);
  EXPECT_EQ(d.match_parameter("Fast"), nullptr);
  EXPECT_EQ(d.match_parameter("deint"), nullptr);
}

TEST(Destination, AudioAndVideoOnlyChecksWriteTheirLines) {
  VXDefinition d;
  d.add_destination("mp3");
  // The call takes no name: the properties belong to the destination added just before it.
  d.add_destination_properties(props({{"isaudio", num(1)}}));
  d.add_destination("tv");
  // Two ways of not being true, with different messages: a value that is present but not true is
  // reported as "false", a null or missing one as "NO".
  d.add_destination_properties(props({{"isvideo", str("no")}, {"isaudio", nullptr}}));
  {
    // Each check gets a capture in a scope of its own, so the compared text holds only the lines
    // written within that scope.
    DiagCapture capture;
    EXPECT_TRUE(d.isDestinationAudioOnly("mp3"));
    EXPECT_EQ(capture.text(), kDashes + "\nisDestinationAudioOnly = true\n");
  }
  {
    DiagCapture capture;
    EXPECT_FALSE(d.isDestinationVideoOnly("tv"));
    EXPECT_EQ(capture.text(), kDashes + "\nisDestinationVideoOnly = false\n");
  }
  {
    DiagCapture capture;
    EXPECT_FALSE(d.isDestinationAudioOnly("tv")) << "a null isaudio counts as absent";
    EXPECT_EQ(capture.text(), kDashes + "\nisDestinationAudioOnly = NO\n");
  }
  {
    DiagCapture capture;
    EXPECT_FALSE(d.isDestinationAudioOnly("never-declared"));
    EXPECT_FALSE(d.isDestinationVideoOnly("never-declared"));
    EXPECT_EQ(capture.text(), kDashes + "\nisDestinationAudioOnly = NO\n" + kDashes +
                                  "\nisDestinationVideoOnly = NO\n");
  }
  // Asking for the properties of an unknown destination gives an empty map, not an error.
  EXPECT_TRUE(d.destinationPropertiesFor("never-declared").empty());
}

// The list of destinations keeps duplicates, but properties are stored per name. Both dump entries
// therefore show the second set, with the property names sorted rather than in the order given.
TEST(Destination, DeclaredTwiceIsListedTwiceWithTheLaterProperties) {
  VXDefinition d;
  d.add_destination("ipod");
  d.add_destination_properties(props({{"name", str("first")}}));
  d.add_destination("ipod");
  d.add_destination_properties(props({{"name", str("second")}, {"isvideo", num(1)}}));
  EXPECT_EQ(d.destinations, (std::vector<std::string>{"ipod", "ipod"}));
  EXPECT_EQ(d.dump(),
            "Defintition Dump\n"
            "Destination(ipod)\n\tisvideo = 1.000000\n\tname = second\n"
            "Destination(ipod)\n\tisvideo = 1.000000\n\tname = second\n"
            "\nRules\n");
}

// Callers keep the returned pointers, so texts must not move when the pool grows. The thousand
// extra strings would expose storage that reallocates its contents.
TEST(Definition, StringPool) {
  VXDefinition d;
  const char* name = d.allocate_string("h264");
  const char* quoted = d.allocate_string_strip_quotes("\"a b\"");
  // Here the closing quote is missing and a line end follows; both the opening quote and the line
  // end are removed.
  const char* open = d.allocate_string_strip_quotes("\"open\n");
  for (int i = 0; i < 1000; ++i) d.allocate_string("filler");
  EXPECT_STREQ(name, "h264") << "pool texts stay where they are";
  EXPECT_STREQ(quoted, "a b");
  EXPECT_STREQ(open, "open");
  EXPECT_TRUE(d.validate());
}

TEST(Definition, EmptyDump) {
  VXDefinition d;
  EXPECT_EQ(d.dump(), "Defintition Dump\n\nRules\n");
}

TEST(Definition, FullDump) {
  VXDefinition d;
  d.add_destination("mp4");
  d.add_destination_properties(props({{"name", str("MP4")}, {"isvideo", num(1)}}));
  d.add_container("mp4", {"mp4", "m4v"}, VXAttributeMap());
  d.add_container("mkv", {"mkv"}, VXAttributeMap());
  d.start_rules_entry();
  d.add_rule_destination("mp4");
  // A rule may name a destination that was never declared; it is still listed in the dump.
  d.add_rule_destination("ipod");
  // Ends the list of destinations, not the entry: the pairs started below still belong to it.
  d.end_rules_entry();
  d.start_rule_from("container");
  d.end_rule_from(
      new VXExpression(new VXPredicate("container_type", PRED_EQ, new VXAttributeWildcard())));
  // The target map is filled through the returned pointer and handed back to end_rule_to, which
  // completes it.
  VXAttributeMap* to = d.start_rule_to();
  to->set("container_type", str("mp4"));
  d.end_rule_to(to);
  // The name goes to the pair begun last, so it must be set before the next start_rule_from.
  d.name_rule("main");
  // Left without condition and target on purpose, so the dump has to print its placeholder lines
  // for both.
  d.start_rule_from("audio");
  d.add_codec("h264", {"avc1"});
  d.add_parameter("deinterlace", VXAttributeMap());
  // Sections come in a fixed order, with codecs and parameters after the rules. Conditions are
  // printed with spaces around the operator, targets without.
  EXPECT_EQ(d.dump(),
            "Defintition Dump\n"
            "Destination(mp4)\n\tisvideo = 1.000000\n\tname = MP4\n"
            "Container(mp4)\n"
            "Container(mkv)\n"
            "ConversionRule(mp4,ipod)\n"
            "container(main)\n"
            "  container_type = *\n"
            "  container_type=mp4\n"
            "audio\n"
            "  No From Rule\n"
            "  No To Rule\n"
            "\n"
            "Codec(h264)\n"
            "Parameter(deinterlace)\n"
            "\nRules\n");
}

// A rule applies to a destination it lists, or to one whose canuse property names a listed
// destination. Here c leads to a, which is listed. d leads to c, which is not listed itself, so
// the search ends there.
TEST(ConversionRule, AppliesToDirectlyOrThroughOneCanuseStep) {
  VXDefinition d;
  for (const char* code : {"a", "b", "c", "d"}) d.add_destination(code);
  d.destinationProperties["c"] = props({{"canuse", str("a")}});
  d.destinationProperties["d"] = props({{"canuse", str("c")}});
  // Has properties but was never added as a destination; its null canuse must be treated as no
  // alias.
  d.destinationProperties["e"] = props({{"canuse", nullptr}});
  d.start_rules_entry();
  d.add_rule_destination("a");
  d.add_rule_destination("b");
  const VXConversionRule& rule = *d.rules[0];
  EXPECT_TRUE(rule.appliesTo("a"));
  EXPECT_TRUE(rule.appliesTo("b"));
  EXPECT_TRUE(rule.appliesTo("c"));
  EXPECT_FALSE(rule.appliesTo("d")) << "the alias is followed one step only";
  EXPECT_FALSE(rule.appliesTo("e"));
  EXPECT_FALSE(rule.appliesTo("A"));
  EXPECT_FALSE(rule.appliesTo("unknown"));
  // Without a definition only the entry's own destinations count.
  VXConversionRule lone;
  lone.destinations = {"a"};
  EXPECT_TRUE(lone.appliesTo("a"));
  EXPECT_FALSE(lone.appliesTo("c"));
}

// Each pair is kept twice, in the list of all pairs and in the list for its type, both sharing
// ownership. The second video pair is thus entry 2 overall and entry 1 among the video pairs.
TEST(ConversionRule, CountsPerType) {
  VXConversionRule rule;
  rule.add_pair(new VXConversionRulePair("container"));
  rule.add_pair(new VXConversionRulePair("video"));
  rule.add_pair(new VXConversionRulePair("video"));
  EXPECT_EQ(rule.ruleCountForType("video"), 2);
  EXPECT_EQ(rule.ruleCountForType("container"), 1);
  EXPECT_EQ(rule.ruleCountForType("subtitle"), 0);
  EXPECT_TRUE(rule.hasVideoRules());
  EXPECT_FALSE(rule.hasAudioRules());
  // Fatal, since the lines below index into the list.
  ASSERT_EQ(rule.pairs.size(), 3u);
  EXPECT_EQ(rule.pairsByType["video"]->at(1).get(), rule.pairs[2].get());
  EXPECT_EQ(rule.pairs[1].use_count(), 2) << "one count in each list";
}

TEST(ConversionRule, PairAndEntryDumps) {
  VXConversionRulePair pair("video");
  EXPECT_EQ(pair.dump(), "video\n  No From Rule\n  No To Rule\n");
  pair.name = "main_video";
  pair.setRuleFrom(new VXExpression(
      new VXExpression(new VXPredicate("codec", PRED_EQ, new VXAttributeString("h264"))), EXPR_AND,
      new VXExpression(new VXPredicate("width", PRED_LE, new VXAttributeNumber(1920)))));
  VXAttributeMap copy = props({{"codec", str("copy")}});
  pair.addRuleTo(copy);
  // Changing the map after it was added must not alter the rule: the dump still shows
  // "codec=copy", so the pair holds its own copy.
  copy.set("codec", str("changed"));
  pair.addRuleTo(props({{"codec", std::make_shared<VXAttributeFunction>("h264", "main")},
                        {"size", std::make_shared<VXAttributeFunction>("limit", "1280", "720")}}));
  // A function with one argument is printed with it, as h264(main), while one with more is
  // shortened to limit(...).
  EXPECT_EQ(pair.dump(),
            "video(main_video)\n"
            "  (codec = h264 AND width <= 1920.000000)\n"
            "  codec=copy\n"
            "  codec=h264(main),size=limit(...)\n");
  VXConversionRule entry;
  EXPECT_EQ(entry.dump(), "ConversionRule()\n\n");
  entry.destinations = {"a", "b"};
  auto* named = new VXConversionRulePair("container");
  named->name = "box";
  named->setRuleFrom(new VXExpression(new VXPredicate(new VXAttributeParameter("p"))));
  named->addRuleTo(props({{"container_type", str("mp4")}}));
  // From here on the entry shares ownership of the pair, so it must not be deleted by the test.
  entry.add_pair(named);
  EXPECT_EQ(entry.dump(),
            "ConversionRule(a,b)\n"
            "container(box)\n"
            "  PARAM(p)\n"
            "  container_type=mp4\n"
            "\n");
}

// No entry or destination has been started, so each call has nothing to act on and must leave the
// definition empty.
TEST(ConversionRule, BuildingOperationsOutOfOrderAreHarmless) {
  VXDefinition d;
  d.add_rule_destination("x");
  d.start_rule_from("video");
  d.end_rule_from(new VXExpression(new VXPredicate(new VXAttributeWildcard())));
  // Whatever start_rule_to returns without an open pair must be accepted by end_rule_to; the call
  // with a null pointer below checks that case explicitly.
  d.end_rule_to(d.start_rule_to());
  d.name_rule("n");
  d.end_rule_to(nullptr);
  d.add_destination_properties(VXAttributeMap());
  EXPECT_TRUE(d.rules.empty());
  EXPECT_TRUE(d.destinationProperties.empty());
}

}  // namespace
}  // namespace vexa

// The definition file format: error texts and dumps as tables,
// the model each construct builds, and the parser's behaviour as a library
// (reentrant, line counts per parse, bad input).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "definition/definition.h"
#include "diag_capture.h"
#include "support/temp_dir.h"
#include "vexa/definition_check.h"

namespace vexa {
namespace {

using test::DiagCapture;

const std::string kDest = "destinations { d { p = 1 } } ";
const std::string kCont = "containers { c (x) { r = y } } ";
// The leading space matters: callers append this directly after a closing brace or a quoted block,
// and kValid.find("codecs") later cuts the text just before the last block to put another in its
// place.
const std::string kTail =
    " parameters { q { default = 1 } } codecs { k (m) { default { o = 1 } } }";

// A one-line definition whose only rules entry holds `pairs`.
std::string withPairs(const std::string& pairs) {
  // The argument goes in unchecked, so a row can pass a broken pair and still have valid text on
  // both sides. The parser then fails inside the pair and not at some earlier block.
  return kDest + kCont + "rules { destinations (d) { " + pairs + " } }" + kTail;
}
// This is built during static initialization from kDest, kCont and kTail. Objects at namespace
// scope in one source file are initialized in the order they are written, so this line must stay
// below those three or it would read strings that are not yet constructed.
const std::string kValid = withPairs("container { a = 1 } ==> { b = 2 }");

// The dump of withPairs(...) when its pairs dump as `pairDumps`.
std::string dumpWithPairs(const std::string& pairDumps) {
  // The text is compared byte for byte with dump(), spelling included. pairDumps must end each
  // pair with its own line break; the one before "Codec" then makes the empty line that closes a
  // rules entry.
  return "Defintition Dump\nDestination(d)\n\tp = 1.000000\nContainer(c)\nConversionRule(d)\n" +
         pairDumps + "\nCodec(k)\nParameter(q)\n\nRules\n";
}

// source is a std::string and not a C string because one row carries a zero byte in the middle of
// its text. what is used just as a label when a check fails.
struct ErrorRow {
  const char* what;
  std::string source;
  std::string errorText;
};

// Pins the complete message, including which tokens are listed and in what order. Up to four
// acceptable tokens are listed, joined by "or"; with five or more the message stops after the
// unexpected token. For example, "a = }" lists NAME, STRING, INTEGER and WILDCARD, while an empty
// from expression has five candidates and lists none.
TEST(DefinitionParser, ErrorTexts) {
  const std::vector<ErrorRow> rows = {
      {"empty destinations block", "destinations {\n}\n",
       "Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"empty input", "", "Error #1:syntax error, unexpected $end, expecting BLOCK_DESTINATIONS"},
      {"empty property block", "destinations { d { } }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"destination without block", "destinations { d }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting BLOCK_OPEN"},
      {"1.5 as a value: 1, an echoed '.', then 5", "destinations { d { a = 1.5 } }",
       "Error #1:syntax error, unexpected INTEGER, expecting COMMA or BLOCK_CLOSE or NAME"},
      {"wildcard as property value", "destinations { d { a = * } }",
       "Error #1:syntax error, unexpected WILDCARD, expecting NAME or STRING or INTEGER"},
      {"trailing comma", "destinations { d { a = 1, } }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"keyword as destination code", "destinations { video { a = 1 } }",
       "Error #1:syntax error, unexpected CONVERT_FROM, expecting NAME"},
      {"'and' is a keyword in any case", "destinations { AnD { a = 1 } }",
       "Error #1:syntax error, unexpected AND, expecting NAME"},
      {"PARAM as value", "destinations { d { a = PARAM } }",
       "Error #1:syntax error, unexpected PARAM, expecting NAME or STRING or INTEGER"},
      {"a keyword continued is a name", "destinations { videos { a = 1 } } rulesets",
       "Error #1:syntax error, unexpected NAME, expecting BLOCK_CONTAINERS"},
      {"end of input inside a block", "destinations { d { a = 1 }\n",
       "Error #2:syntax error, unexpected $end, expecting BLOCK_CLOSE or NAME"},
      {"blocks out of order", "containers { c (x) { r = y } }",
       "Error #1:syntax error, unexpected BLOCK_CONTAINERS, expecting BLOCK_DESTINATIONS"},
      {"square brackets: echoed, then no BRACKET_OPEN",
       kDest + "containers { mp4 [mp4, m4v] { r = y } }",
       "Error #1:syntax error, unexpected NAME, expecting BRACKET_OPEN"},
      {"3gp scans as 3 and gp", kDest + "containers { mp4 (mp4, 3gp) { r = y } }",
       "Error #1:syntax error, unexpected INTEGER, expecting NAME"},
      {"container list without comma", kDest + "containers { mp4 (mp4 m4v) { r = y } }",
       "Error #1:syntax error, unexpected NAME, expecting COMMA or BRACKET_CLOSE"},
      {"container list of strings", kDest + "containers { mp4 (\"mp4\") { r = y } }",
       "Error #1:syntax error, unexpected STRING, expecting NAME"},
      {"empty container list", kDest + "containers { mp4 () { r = y } }",
       "Error #1:syntax error, unexpected BRACKET_CLOSE, expecting NAME"},
      {"empty rules block", kDest + kCont + "rules { }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting BLOCK_DESTINATIONS"},
      {"rules entry without pairs", kDest + kCont + "rules { destinations (d) { } }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting CONVERT_FROM"},
      {"rules entry without destinations", kDest + kCont + "rules { destinations () {",
       "Error #1:syntax error, unexpected BRACKET_CLOSE, expecting NAME"},
      {"empty from expression: five acceptable, no list", withPairs("container { } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected BLOCK_CLOSE"},
      {"comparison without operator: six acceptable", withPairs("container { a } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected BLOCK_CLOSE"},
      {"==> is not ==", withPairs("container { a ==> 1 } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected CONVERT_TO"},
      {"comparison without right side", withPairs("container { a = } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME or STRING or INTEGER or "
       "WILDCARD"},
      {"two predicates without operator", withPairs("container { a = 1 b = 2 } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected NAME, expecting AND or OR or COMMA or BLOCK_CLOSE"},
      // Where a token may still continue the construct just read, the list
      // holds that token too (a plain LALR parser would drop it).
      {"a name value may become a call: five acceptable",
       withPairs("container { a = b c = 2 } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected NAME"},
      {"a string value may continue with a string", "destinations { d { a = \"x\" \"y\" 5 } }",
       "Error #1:syntax error, unexpected INTEGER, expecting COMMA or BLOCK_CLOSE or NAME or "
       "STRING"},
      {"a codec pattern may continue with a string",
       kValid.substr(0, kValid.find("codecs")) + "codecs { k (\"a\" 5) { default { o = 1 } } }",
       "Error #1:syntax error, unexpected INTEGER, expecting COMMA or BRACKET_CLOSE or STRING"},
      {"a target name may become a call", withPairs("container { a = 1 } ==> { codec = h264 x }"),
       "Error #1:syntax error, unexpected NAME, expecting COMMA or BLOCK_CLOSE or BRACKET_OPEN"},
      {"no adjacent strings on the from side",
       withPairs("container { a = \"x\" \"y\" } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected STRING, expecting AND or OR or COMMA or BLOCK_CLOSE"},
      {"unclosed bracket", withPairs("container { (a = 1 } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting AND or OR or COMMA or "
       "BRACKET_CLOSE"},
      {"'!' before a comparison", withPairs("container { !codec = h264 } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected NAME, expecting PARAM or IFMATCH"},
      {"PARAM without brackets", withPairs("container { PARAM x } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected NAME, expecting BRACKET_OPEN"},
      {"from-side call of an integer", withPairs("container { a = b(1) } ==> { b = 2 }"),
       "Error #1:syntax error, unexpected INTEGER, expecting NAME"},
      {"pair without ==>", withPairs("container { a = 1 } { b = 2 }"),
       "Error #1:syntax error, unexpected BLOCK_OPEN, expecting CONVERT_TO"},
      {"string as target value", withPairs("container { a = 1 } ==> { codec = \"x\" }"),
       "Error #1:syntax error, unexpected STRING, expecting NAME or INTEGER"},
      {"wildcard as target value", withPairs("container { a = 1 } ==> { fps = * }"),
       "Error #1:syntax error, unexpected WILDCARD, expecting NAME or INTEGER"},
      {"string as function argument", withPairs("container { a = 1 } ==> { s = limit(\"x\") }"),
       "Error #1:syntax error, unexpected STRING, expecting NAME or INTEGER"},
      {"three function arguments", withPairs("container { a = 1 } ==> { s = limit(1, 2, 3) }"),
       "Error #1:syntax error, unexpected COMMA, expecting BRACKET_CLOSE"},
      {"two name arguments", withPairs("container { a = 1 } ==> { s = limit(a, b) }"),
       "Error #1:syntax error, unexpected COMMA, expecting BRACKET_CLOSE"},
      {"empty target", withPairs("container { a = 1 } ==> { }"),
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"target without braces", withPairs("container { a = 1 } ==> codec = copy"),
       "Error #1:syntax error, unexpected NAME, expecting BLOCK_OPEN"},
      {"pair name that is a number", withPairs("container { a = 1 } ==> { b = 2 } : 5"),
       "Error #1:syntax error, unexpected INTEGER, expecting NAME"},
      {"targets separated by comma", withPairs("container { a = 1 } ==> { b = 2 }, { c = 3 }"),
       "Error #1:syntax error, unexpected COMMA, expecting PLUS or BLOCK_CLOSE or CONVERT_FROM or "
       "COLON"},
      {"empty parameters block",
       kDest + kCont +
           "rules { destinations (d) { convert { a = 1 } ==> { b = 2 } } } parameters { }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"codec without option sets",
       kValid.substr(0, kValid.find("codecs")) + "codecs { k (m) { } }",
       "Error #1:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"codec pattern list with a wildcard",
       kValid.substr(0, kValid.find("codecs")) + "codecs { k (m, *x) { default { o = 1 } } }",
       "Error #1:syntax error, unexpected WILDCARD, expecting NAME or STRING"},
      {"codec without pattern list", kValid.substr(0, kValid.find("codecs")) + "codecs { k { } }",
       "Error #1:syntax error, unexpected BLOCK_OPEN, expecting BRACKET_OPEN"},
      {"anything after the codecs block", kValid + " x",
       "Error #1:syntax error, unexpected NAME, expecting $end"},
      {"a sixth block", kValid + "\n\ndestinations {}",
       "Error #3:syntax error, unexpected BLOCK_DESTINATIONS, expecting $end"},
      {"comment on the last line without line break", kValid + "\n// the end",
       "Error #2:syntax error, unexpected NAME, expecting $end"},
      {"a comment counts one line", "// heading\ndestinations {\n}",
       "Error #3:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"a string open at the end of a line: that line is not counted",
       "destinations { d { a = \"open\n} }\nbad",
       "Error #2:syntax error, unexpected NAME, expecting BLOCK_CONTAINERS"},
      {"a string open at the end of input is no string: an echoed quote and a name",
       "destinations { d { a = \"open",
       "Error #1:syntax error, unexpected $end, expecting COMMA or BLOCK_CLOSE or NAME"},
      {"stray bytes are skipped", std::string("destinations\x01\xff\0 {\n}", 19),
       "Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME"},
      {"an unclosed last block", kValid.substr(0, kValid.size() - 1) + "\n\n",
       "Error #3:syntax error, unexpected $end, expecting BLOCK_CLOSE or NAME"},
  };
  // These rows make the parser write error lines and echoed characters on purpose. The capture
  // keeps them out of the test output; its text is not examined here.
  DiagCapture quiet;
  // One folder serves the whole table. The same file name is written again for each row, so a row
  // must finish with its file before the next one starts.
  test::TempDir dir;
  for (const auto& row : rows) {
    // Adds the row's description to failures raised inside this pass of the loop, since the line
    // number of the check is the same for the whole table.
    SCOPED_TRACE(row.what);
    // A new object is needed for each parse, because a failed parse leaves the parts it had
    // already added in the definition.
    VXDefinition fromText;
    EXPECT_FALSE(fromText.parseText(row.source));
    EXPECT_EQ(fromText.errorText, row.errorText);
    // The same from a file.
    std::string path = dir.file("row.vexacnv");
    // Text in memory and text from a file enter the scanner in different ways but must give the
    // same message. That includes the row with the zero byte, and the rows whose last line has no
    // line break.
    test::writeFile(path, row.source);
    VXDefinition fromFile;
    EXPECT_FALSE(fromFile.parse(path.c_str()));
    EXPECT_EQ(fromFile.errorText, row.errorText);
  }
}

// The opening bracket is no token, so the scanner echoes it and goes on to "mp4", where the parser
// wanted BRACKET_OPEN. Parsing stops there, which is why the closing bracket is missing from the
// expected text. The echo adds no line break, so the error message follows on the same line.
TEST(DefinitionParser, ErrorLineGoesToTheDiagnosticStreamAfterTheEcho) {
  DiagCapture capture;
  VXDefinition d;
  EXPECT_FALSE(d.parseText(kDest + "containers { mp4 [mp4, m4v] { r = y } }"));
  EXPECT_EQ(capture.text(), "[Error #1:syntax error, unexpected NAME, expecting BRACKET_OPEN\n");
}

// Characters that form no token must not disturb the parse. A single '&', '|' or '/' is stray,
// although the doubled forms are operators or start a comment.
TEST(DefinitionParser, StrayCharactersAreEchoedAndSkipped) {
  DiagCapture capture;
  VXDefinition d;
  std::string source = kValid;
  // The characters go between the keyword "destinations" and its brace, a place where an
  // unexpected token would fail at once. So a successful parse shows that none of them reached the
  // parser.
  source.insert(source.find('{'), "[ ; . # \r & | / - _ ] ");
  source += "\n";
  // The zero byte is pushed as a character because appending a literal would stop at its
  // terminator. The expected text adds its zero byte the same way, and the comparison covers the
  // length too.
  source.push_back('\0');
  EXPECT_TRUE(d.parseText(source)) << d.errorText;
  // Blanks and line breaks are dropped without an echo, but the carriage return is echoed like the
  // other stray characters. The 23 characters inserted above therefore leave 11 in the output, and
  // the final zero byte makes 12.
  EXPECT_EQ(capture.text(), std::string("[;.#\r&|/-_]") + '\0');
}

TEST(DefinitionParser, CommentOnTheLastLineIsEchoed) {
  DiagCapture capture;
  VXDefinition d;
  EXPECT_FALSE(d.parseText(kValid + "\n// the end"));
  EXPECT_EQ(capture.text(), "//Error #2:syntax error, unexpected NAME, expecting $end\n");
  // This sets a second sink while the first capture is still alive, so the first text has to be
  // checked before this point. Ending a capture clears the sink and does not bring back an earlier
  // one.
  DiagCapture again;
  VXDefinition ok;
  EXPECT_TRUE(ok.parseText(kValid + "\n// the end\n"));
  EXPECT_EQ(again.text(), "");
}

// A row for input that must parse: the complete dump is compared, so a change in order, spacing or
// number format shows up here.
struct DumpRow {
  const char* what;
  std::string source;
  std::string dump;
};

// The dump puts brackets around each combination, which makes the grouping visible. OR binds
// weakest, then the comma, then AND, and a comma is dumped as AND. So "a OR b , c AND d" becomes
// (a OR (b AND (c AND d))). Equal operators group to the right, and brackets in the source
// override all of this.
TEST(DefinitionParser, Dumps) {
  // Several rows pin how values are normalized. Numbers print with six decimals, so 007 gives
  // 7.000000, but as a function argument it gives 7. Target attributes print sorted by name, and a
  // repeated one keeps its last value. A function with two arguments prints as "limit(...)". A
  // destination declared twice is listed twice, both times with the later properties, because
  // those are stored by code.
  const std::vector<DumpRow> rows = {
      {"minimal definition", kValid, dumpWithPairs("container\n  a = 1.000000\n  b=2.000000\n")},
      {"OR below COMMA below AND",
       withPairs("container { a = 1 OR b = 2 , c = 3 AND d = 4 } ==> { x = 1 }"),
       dumpWithPairs("container\n  (a = 1.000000 OR (b = 2.000000 AND (c = 3.000000 AND d = "
                     "4.000000)))\n  x=1.000000\n")},
      {"AND before OR", withPairs("video { a = 1 AND b = 2 OR c = 3 } ==> { x = y }"),
       dumpWithPairs("video\n  ((a = 1.000000 AND b = 2.000000) OR c = 3.000000)\n  x=y\n")},
      {"COMMA groups to the right", withPairs("audio { a = 1 , b = 2 , c = 3 } ==> { x = y }"),
       dumpWithPairs("audio\n  (a = 1.000000 AND (b = 2.000000 AND c = 3.000000))\n  x=y\n")},
      {"AND groups to the right", withPairs("audio { a = 1 AND b = 2 AND c = 3 } ==> { x = y }"),
       dumpWithPairs("audio\n  (a = 1.000000 AND (b = 2.000000 AND c = 3.000000))\n  x=y\n")},
      {"OR groups to the right", withPairs("audio { a = 1 OR b = 2 OR c = 3 } ==> { x = y }"),
       dumpWithPairs("audio\n  (a = 1.000000 OR (b = 2.000000 OR c = 3.000000))\n  x=y\n")},
      {"AND inside COMMA inside OR",
       withPairs("audio { a = 1 OR b = 2 AND c = 3 , d = 4 } ==> { x = y }"),
       dumpWithPairs("audio\n  (a = 1.000000 OR ((b = 2.000000 AND c = 3.000000) AND d = "
                     "4.000000))\n  x=y\n")},
      {"outline example",
       withPairs("video { width > 1280 , height > 720 OR PARAM(resize) } ==> { x = y }"),
       dumpWithPairs("video\n  ((width > 1280.000000 AND height > 720.000000) OR "
                     "PARAM(resize))\n  x=y\n")},
      {"brackets override precedence",
       withPairs("video { (a = 1 OR b = 2) AND c = 3 } ==> { x = y }"),
       dumpWithPairs("video\n  ((a = 1.000000 OR b = 2.000000) AND c = 3.000000)\n  x=y\n")},
      {"nested brackets keep their left operands",
       withPairs("video { a = 1 AND (b = 2 , (c = 3 OR d = 4)) OR ((e = 5)) } ==> { x = y }"),
       dumpWithPairs("video\n  ((a = 1.000000 AND (b = 2.000000 AND (c = 3.000000 OR d = "
                     "4.000000))) OR e = 5.000000)\n  x=y\n")},
      {"&&, ||, and, Or",
       withPairs("video { a = 1 && b = 2 || c = 3 and d = 4 Or e = 5 } ==> { x = y }"),
       dumpWithPairs("video\n  ((a = 1.000000 AND b = 2.000000) OR ((c = 3.000000 AND d = "
                     "4.000000) OR e = 5.000000))\n  x=y\n")},
      {"the six comparisons",
       withPairs("video { a >= 1, b <= 2, c < 3, d > 4, e != 5, f == 6 } ==> { x = y }"),
       dumpWithPairs("video\n  (a >= 1.000000 AND (b <= 2.000000 AND (c < 3.000000 AND (d > "
                     "4.000000 AND (e != 5.000000 AND f = 6.000000)))))\n  x=y\n")},
      {"single-attribute tests",
       withPairs("video { !PARAM(x) OR ! ifmatch (y) OR IFMATCH(z) OR PARAM(w) } ==> { x = y }"),
       dumpWithPairs("video\n  ((NOT PARAM(x)) OR ((NOT ifmatch(y)) OR (ifmatch(z) OR "
                     "PARAM(w))))\n  x=y\n")},
      {"from-side values",
       withPairs("video { fps = *, codec = \"h264 (avc1)\", x = b(c), n = 007 } ==> { x = y }"),
       dumpWithPairs("video\n  (fps = * AND (codec = h264 (avc1) AND (x = b(c) AND n = "
                     "7.000000)))\n  x=y\n")},
      {"targets, functions, alternatives, a name",
       withPairs("video { a = 1 } ==> { size = limit(1280, 720), codec = h264(high), n = 007, "
                 "x = y, y = f(007) } + { size = limit(1280) } + { codec = copy, codec = h264 } "
                 ": main_video"),
       dumpWithPairs("video(main_video)\n  a = 1.000000\n"
                     "  codec=h264(high),n=7.000000,size=limit(...),x=y,y=f(7)\n"
                     "  size=limit(1280)\n  codec=h264\n")},
      {"\"convert\" opens a pair of type convert",
       withPairs("container { a = 1 } ==> { b = 2 } convert { c = 3 } ==> { d = 4 } : other"),
       dumpWithPairs("container\n  a = 1.000000\n  b=2.000000\n"
                     "convert(other)\n  c = 3.000000\n  d=4.000000\n")},
      {"several pairs and entries",
       kDest + kCont +
           "rules { destinations (a, b) { container { a = 1 } ==> { b = 2 } : box "
           "subtitle { c = * } ==> { d = copy } } destinations (c) { audio { e = 1 } ==> "
           "{ codec = aac } + { codec = ac3 } } }" +
           kTail,
       "Defintition Dump\nDestination(d)\n\tp = 1.000000\nContainer(c)\n"
       "ConversionRule(a,b)\ncontainer(box)\n  a = 1.000000\n  b=2.000000\n"
       "subtitle\n  c = *\n  d=copy\n\n"
       "ConversionRule(c)\naudio\n  e = 1.000000\n  codec=aac\n  codec=ac3\n\n"
       "Codec(k)\nParameter(q)\n\nRules\n"},
      {"property separators, value forms, adjacent strings, repeated keys",
       "destinations {\n"
       "  a { x = \"1\" y = \"2\" }\n"
       "  b { x = \"1\", y = \"2\" }\n"
       "  c { s = \"str\", i = 42, n = name, t = \"x \" \"y\" \"z\", r = 1, r == two }\n"
       "  a { only = once }\n"
       "}\n" +
           kCont + "rules { destinations (a) { container { a = 1 } ==> { b = 2 } } }" + kTail,
       "Defintition Dump\n"
       "Destination(a)\n\tonly = once\n"
       "Destination(b)\n\tx = 1\n\ty = 2\n"
       "Destination(c)\n\ti = 42.000000\n\tn = name\n\tr = two\n\ts = str\n\tt = x yz\n"
       "Destination(a)\n\tonly = once\n"
       "Container(c)\nConversionRule(a)\ncontainer\n  a = 1.000000\n  b=2.000000\n\n"
       "Codec(k)\nParameter(q)\n\nRules\n"},
      {"comments, blank lines and an open string",
       "// VexaConverter test\n"
       "destinations { // trailing comment\n"
       "\td { a = \"open\n"
       "      b = 2 }\n"
       "}\n" +
           kCont + "rules { destinations (d) { container { a = 1 } ==> { b = 2 } } }" + kTail +
           "\n// last line\n",
       "Defintition Dump\nDestination(d)\n\ta = open\n\tb = 2.000000\nContainer(c)\n"
       "ConversionRule(d)\ncontainer\n  a = 1.000000\n  b=2.000000\n\n"
       "Codec(k)\nParameter(q)\n\nRules\n"},
  };
  DiagCapture quiet;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    VXDefinition d;
    // The parser's message is added to the failure, since a false result alone would not tell
    // where the text was rejected.
    EXPECT_TRUE(d.parseText(row.source)) << d.errorText;
    EXPECT_EQ(d.dump(), row.dump);
    // Success must leave the error text empty, so that callers can show it without looking at the
    // result first.
    EXPECT_EQ(d.errorText, "");
  }
  // Checked once after the loop: if one row let a character fall through the scanner, its echo
  // would still be in the captured text.
  EXPECT_EQ(quiet.text(), "") << "nothing echoed";
}

// What each construct adds to the model, beyond what the dump shows.
TEST(DefinitionParser, ModelOfEachConstruct) {
  // One text uses the constructs together so that leftovers from one block would show in the next.
  // It repeats an option set name, mixes upper and lower case in the extensions and joins adjacent
  // strings in two different places.
  const std::string source =
      "destinations { mp4 { name = \"MP4\" } }\n"
      "containers {\n"
      "  mp4 (mp4, m4v, MOV) { reader = mediainfo, encoder = ffmpeg }\n"
      "  srt (srt) { reader = srt }\n"
      "}\n"
      "rules { destinations (mp4, ipod) {\n"
      "  video { bitrate >= 128, codec = \"aac\", fps = *, x = b(c), PARAM(p) } ==>\n"
      "    { size = limit(1280, 720), one = limit(1280), codec = h264(high), n = 5 }\n"
      "  convert { a = 1 } ==> { b = 2 }\n"
      "} }\n"
      "parameters { deinterlace { default = 1, name = \"De\" \"interlace\" } }\n"
      "codecs {\n"
      "  h264 (avc1, \"*264\", \"a\" \"b\") { default { vcodec = libx264 } high { x = 1 }\n"
      "                                  default { vcodec = other } }\n"
      "}\n";
  VXDefinition d;
  // The checks below index into the lists that this parse fills, so the test has to stop here on
  // failure. The same holds for the size checks ahead of each indexed access.
  ASSERT_TRUE(d.parseText(source)) << d.errorText;

  ASSERT_EQ(d.containers.size(), 2u);
  EXPECT_EQ(d.containers[0]->extensions, (std::vector<std::string>{"mp4", "m4v", "MOV"}));
  // The extension is stored as "MOV", just as it was written, yet "mov" finds it: the lookup
  // ignores case while the list keeps the spelling.
  EXPECT_EQ(d.getContainerReader("mov"), "mediainfo");
  EXPECT_EQ(d.containers[0]->getEncoder()->stringValue(), "ffmpeg");
  EXPECT_EQ(d.containers[1]->extensions, (std::vector<std::string>{"srt"}));
  // The container before it has two properties, reader and encoder. If the parser did not clear
  // its property map between blocks, encoder would turn up here and the size would be 2.
  EXPECT_EQ(d.containers[1]->properties.size(), 1u) << "each block starts empty";

  ASSERT_EQ(d.rules.size(), 1u);
  const VXConversionRule& rule = *d.rules[0];
  // A single entry keeps its whole destination list. "ipod" is not declared in the destinations
  // block, and the parse accepts it nonetheless.
  EXPECT_EQ(rule.destinations, (std::vector<std::string>{"mp4", "ipod"}));
  ASSERT_EQ(rule.pairs.size(), 2u);
  const VXConversionRulePair& video = *rule.pairs[0];
  EXPECT_EQ(video.type, "video");
  // bitrate >= 128 holds a number, the quoted codec a string, fps = * a
  // wildcard, x = b(c) the string b(c), PARAM(p) a parameter.
  const VXExpression* e = video.from.get();
  ASSERT_NE(e, nullptr);
  // These are plain pointers into the expression tree, which the definition owns. They are valid
  // as long as it lives and its rules are unchanged.
  std::vector<const VXPredicate*> leaves;
  // Five conditions joined by commas form a chain that leans to the right: each AND node has one
  // condition on its left and the rest on its right. The loop takes four left sides and stops at
  // the fifth node, which holds a predicate itself and is added after the loop. A tree that leaned
  // to the left would fail the count of 5.
  while (e->op == EXPR_AND && !e->predicate) {
    leaves.push_back(e->left->predicate.get());
    e = e->right.get();
  }
  leaves.push_back(e->predicate.get());
  ASSERT_EQ(leaves.size(), 5u);
  EXPECT_EQ(leaves[0]->right->type, ATTR_NUMBER);
  EXPECT_EQ(leaves[0]->op, PRED_GE);
  EXPECT_EQ(leaves[0]->left, "bitrate");
  EXPECT_EQ(leaves[1]->right->type, ATTR_STRING);
  EXPECT_EQ(leaves[1]->right->stringValue(), "aac");
  EXPECT_EQ(leaves[2]->right->type, ATTR_WILDCARD);
  EXPECT_EQ(leaves[3]->right->type, ATTR_STRING);
  EXPECT_EQ(leaves[3]->right->stringValue(), "b(c)");
  // A parameter test compares nothing, so it has no operator and an empty left side. What is
  // tested sits on the right, and code that reads left as an attribute name has to allow for that.
  EXPECT_EQ(leaves[4]->op, PRED_NULL);
  EXPECT_EQ(leaves[4]->left, "");
  EXPECT_EQ(leaves[4]->right->type, ATTR_PARAMETER);

  ASSERT_EQ(video.to.size(), 1u);
  const VXAttributeMap& target = video.to[0];
  // The map returns the common attribute type. The cast gives null when the value was stored as
  // something other than a function, hence the check before the members are used.
  auto size = std::dynamic_pointer_cast<VXAttributeFunction>(target.get("size"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->name, "limit");
  // Arguments are kept as text even when they were written as integers, whereas the plain value n
  // below is stored as a number.
  EXPECT_EQ(size->args, (std::vector<std::string>{"1280", "720"}));
  auto one = std::dynamic_pointer_cast<VXAttributeFunction>(target.get("one"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->args, (std::vector<std::string>{"1280"}));
  auto codec = std::dynamic_pointer_cast<VXAttributeFunction>(target.get("codec"));
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->name, "h264");
  EXPECT_EQ(codec->args, (std::vector<std::string>{"high"}));
  EXPECT_EQ(target.get("n")->type, ATTR_NUMBER);

  // "convert" opens a pair like the other type words, but it is a type of its own. It is counted
  // under that name and does not make hasAudioRules() true.
  EXPECT_EQ(rule.pairs[1]->type, "convert");
  EXPECT_EQ(rule.ruleCountForType("convert"), 1);
  EXPECT_TRUE(rule.hasVideoRules());
  EXPECT_FALSE(rule.hasAudioRules());

  ASSERT_EQ(d.parameters.size(), 1u);
  EXPECT_EQ(d.parameters[0]->getDefaultAsAttribute()->numberValue(), 1.0);
  EXPECT_EQ(d.parameters[0]->properties.get("name")->stringValue(), "Deinterlace");

  ASSERT_EQ(d.codecs.size(), 1u);
  // Adjacent strings in a pattern list join into one pattern, so "a" "b" is stored as "ab" and the
  // list has three entries, not four.
  EXPECT_EQ(d.codecs[0]->patterns, (std::vector<std::string>{"avc1", "*264", "ab"}));
  // Three option sets are written, but two of them are called default, so two remain.
  EXPECT_EQ(d.codecs[0]->options.size(), 2u);
  EXPECT_EQ(d.codecs[0]->getAttribute("vcodec")->stringValue(), "other")
      << "a later set of the same name replaces the earlier one";
  // "x264" equals neither the codec's name nor a plain pattern. It is found through "*264", where
  // the star stands for the leading "x".
  EXPECT_EQ(d.match_codec("x264")->name, "h264");

  EXPECT_EQ(d.destinationProperties["mp4"].get("name")->stringValue(), "MP4");
  // Token texts live in the definition's pool.
  bool pooled = false;
  // "libx264" was the value in the default set that has since been replaced. Its text is still in
  // the pool, so replacing a set does not remove the texts that were scanned for it.
  for (const auto& text : d.stringPool) pooled = pooled || text == "libx264";
  EXPECT_TRUE(pooled);
}

// 2147483647 is the largest signed 32-bit value and must come through unchanged.
TEST(DefinitionParser, IntegersAre32BitValues) {
  VXDefinition d;
  ASSERT_TRUE(d.parseText(withPairs("container { a = 2147483647 } ==> { b = f(0042, 7) }")));
  EXPECT_EQ(d.rules[0]->pairs[0]->from->dump(), "a = 2147483647.000000");
  auto f = std::dynamic_pointer_cast<VXAttributeFunction>(d.rules[0]->pairs[0]->to[0].get("b"));
  ASSERT_NE(f, nullptr);
  // The argument was converted to a number and back, so its leading zeros are gone. It is read as
  // decimal: taken as octal, 0042 would have given 34.
  EXPECT_EQ(f->args, (std::vector<std::string>{"42", "7"}));
}

// The input ends inside the second container. The destination and the first container were
// complete and stay in the model, while the unfinished container is not added. After a false
// result the definition may therefore be partly filled.
TEST(DefinitionParser, AFailedParseKeepsWhatWasAddedBefore) {
  DiagCapture quiet;
  VXDefinition d;
  EXPECT_FALSE(d.parseText(kDest + "containers { c (x) { r = y } d (e) { s = "));
  EXPECT_EQ(d.destinations, (std::vector<std::string>{"d"}));
  EXPECT_EQ(d.containers.size(), 1u);
}

TEST(DefinitionParser, ParsingTwiceCountsLinesFromOneEachTime) {
  DiagCapture quiet;
  const std::string source = "// one\n// two\ndestinations {\n}\n";
  for (int i = 0; i < 3; ++i) {
    VXDefinition d;
    EXPECT_FALSE(d.parseText(source));
    EXPECT_EQ(d.errorText, "Error #4:syntax error, unexpected BLOCK_CLOSE, expecting NAME");
  }
  test::TempDir dir;
  test::writeFile(dir.file("a.vexacnv"), source);
  // The same check for input from a file, so that scanning a file also begins its count anew.
  for (int i = 0; i < 2; ++i) {
    VXDefinition d;
    EXPECT_FALSE(d.parse(dir.file("a.vexacnv").c_str()));
    EXPECT_EQ(d.errorText, "Error #4:syntax error, unexpected BLOCK_CLOSE, expecting NAME");
  }
}

TEST(DefinitionParser, ParsesOnSeveralThreadsAtOnce) {
  DiagCapture quiet;
  // The parse results are compared across threads, so a real and larger definition is used. A file
  // that could not be read would make the comparison pointless, hence the check that it is not
  // empty.
  std::string shipped = test::readFile(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv");
  ASSERT_FALSE(shipped.empty());
  VXDefinition reference;
  ASSERT_TRUE(reference.parseText(shipped));
  std::vector<std::thread> threads;
  // Both lists get their full size before the threads start, and each thread writes just to the
  // element with its own number. Growing them later would move elements that other threads are
  // using.
  std::vector<std::string> dumps(4), errors(4);
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop changes t while the thread runs; the rest is
    // captured by reference and must outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        VXDefinition d;
        if (!d.parseText(shipped)) errors[t] = d.errorText;
        dumps[t] = d.dump();
        VXDefinition bad;
        // A failing parse is mixed in with the good ones on every pass. Its message contains a
        // line number, so a line count shared between threads would give something other than 3.
        // The result is ignored because the comparison below covers it.
        bad.parseText("destinations {\n\n}");
        if (bad.errorText != "Error #3:syntax error, unexpected BLOCK_CLOSE, expecting NAME") {
          errors[t] = bad.errorText;
        }
      }
    });
  }
  // The lists may be read only after the threads have ended. The checks also run here, on the main
  // thread, so the threads themselves just record what went wrong.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(errors[t], "");
    EXPECT_EQ(dumps[t], reference.dump());
  }
}

// The parser's stack has an upper limit. Going past it must end as an ordinary parse error with a
// line number, since a definition file can nest as deeply as its writer likes.
TEST(DefinitionParser, DeepNestingExhaustsTheStack) {
  DiagCapture capture;
  VXDefinition deep;
  EXPECT_FALSE(deep.parseText(withPairs("container { " + std::string(10000, '(') + "a = 1" +
                                        std::string(10000, ')') + " } ==> { b = 2 }")));
  EXPECT_EQ(deep.errorText, "Error #1:memory exhausted");
  EXPECT_EQ(capture.text(), "Error #1:memory exhausted\n");

  // Within the limit, deep nesting and long chains parse.
  VXDefinition nested;
  // Opening brackets wait on the stack until they are closed. 3000 of them fit, while the 10000
  // above do not.
  EXPECT_TRUE(nested.parseText(withPairs("container { " + std::string(3000, '(') + "a = 1" +
                                         std::string(3000, ')') + " } ==> { b = 2 }")))
      << nested.errorText;
  std::string chain = "a = 1";
  // One condition and 2000 more make a chain of 2001, which still fits.
  for (int i = 0; i < 2000; ++i) chain += " AND a = 1";
  VXDefinition longChain;
  EXPECT_TRUE(longChain.parseText(withPairs("container { " + chain + " } ==> { b = 2 }")))
      << longChain.errorText;
  // A right-grouped chain keeps every operand on the stack.
  for (int i = 0; i < 2000; ++i) chain += " AND a = 1";
  VXDefinition tooLong;
  // The chain now has 4001 conditions, so the limit for one expression lies somewhere between 2001
  // and that. Changing AND to group to the left would make this parse and would also change the
  // dumps above.
  EXPECT_FALSE(tooLong.parseText(withPairs("container { " + chain + " } ==> { b = 2 }")));
  EXPECT_EQ(tooLong.errorText, "Error #1:memory exhausted");
}

// The counterpart to the test before it: entries of a block are finished one at a time and do not
// pile up. 20000 entries would fail if each stayed on the stack, given that 10000 open brackets
// already do.
TEST(DefinitionParser, LongListsDoNotGrowTheStack) {
  std::string destinations = "destinations {";
  for (int i = 0; i < 20000; ++i) destinations += " d" + std::to_string(i) + " { a = 1, b = 2 }";
  destinations += " }\n";
  VXDefinition d;
  EXPECT_TRUE(d.parseText(destinations + kCont +
                          "rules { destinations (d) { container { a = 1 } ==> { b = 2 } } }" +
                          kTail))
      << d.errorText;
  EXPECT_EQ(d.destinations.size(), 20000u);
}

// These failures occur outside the grammar, so the texts have no "Error #" and no line number. A
// null path is reported in the same way as a file that cannot be opened.
TEST(DefinitionParser, FileFailures) {
  DiagCapture quiet;
  VXDefinition missing;
  EXPECT_FALSE(missing.parse("/nonexistent/definition.vexacnv"));
  EXPECT_EQ(missing.errorText, "Unable to open input file");
  VXDefinition none;
  EXPECT_FALSE(none.parse(nullptr));
  EXPECT_EQ(none.errorText, "Unable to open input file");
  // A read error is the scanner's fatal failure: it ends the parse with the
  // scanner's text instead of ending the process.
  test::TempDir dir;
  VXDefinition directory;
  // On Linux a folder can be opened for reading, but reading from it fails. This gets past the
  // check for opening and reaches the scanner's own error handling.
  EXPECT_FALSE(directory.parse(dir.path().c_str()));
  EXPECT_EQ(directory.errorText, "input in flex scanner failed");
}

TEST(DefinitionParser, ShippedDefinitionParses) {
  DiagCapture capture;
  VXDefinition d;
  ASSERT_TRUE(d.parse(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv")) << d.errorText;
  EXPECT_EQ(capture.text(), "") << "nothing stray in the shipped file";
  // Each of these codes needs a rule that applies to it as well as a name and a description. The
  // checks do not stop the test, so one run reports the gaps for all five codes.
  for (const char* code : {"mp4", "mkv", "m4a", "mp3", "wav"}) {
    bool served = false;
    for (const auto& rule : d.rules) served = served || rule->appliesTo(code);
    EXPECT_TRUE(served) << code;
    EXPECT_TRUE(d.destinationProperties[code].hasAttribute("name")) << code;
    EXPECT_TRUE(d.destinationProperties[code].hasAttribute("description")) << code;
  }
  EXPECT_TRUE(d.isDestinationAudioOnly("mp3"));
  EXPECT_FALSE(d.isDestinationAudioOnly("mp4"));
  // Codec texts as mediainfo (--Legacy) and ffmpeg write them.
  struct Row {
    const char* text;
    const char* codec;
  };
  // One codec is known by many texts, so the table holds several spellings for the common ones,
  // with differences in case such as "AAC" and "aac". A pattern changed in the shipped file can
  // easily take a text away from the codec that should have it.
  for (const Row& row : std::vector<Row>{{"AVC", "h264"},
                                         {"V_MPEG4/ISO/AVC", "h264"},
                                         {"avc1", "h264"},
                                         {"h264 (avc1)", "h264"},
                                         {"AAC LC", "aac"},
                                         {"AAC", "aac"},
                                         {"aac", "aac"},
                                         {"aac (LC) (mp4a / 0x6134706D)", "aac"},
                                         {"mp4a-40-2", "aac"},
                                         {"MPEG Audio", "mp3"},
                                         {"MPEG-1 Audio layer 3", "mp3"},
                                         {"mp3", "mp3"},
                                         {"PCM", "pcm"},
                                         {"pcm_s16le", "pcm"},
                                         {"HEVC", "hevc"},
                                         {"AC-3", "ac3"},
                                         {"Timed Text", "mov_text"},
                                         {"UTF-8", "subrip"}}) {
    auto codec = d.match_codec(row.text);
    // Stops the test if nothing matched, because the next line reads through the pointer.
    ASSERT_NE(codec, nullptr) << row.text;
    EXPECT_EQ(codec->name, row.codec) << row.text;
  }
  // The codec's name and the encoder it selects are separate values: mp3 is encoded with
  // libmp3lame and pcm with pcm_s16le. Video encoders are stored under vcodec, audio encoders
  // under acodec.
  EXPECT_EQ(d.match_codec("h264")->getAttribute("vcodec")->stringValue(), "libx264");
  EXPECT_EQ(d.match_codec("aac")->getAttribute("acodec")->stringValue(), "aac");
  EXPECT_EQ(d.match_codec("mp3")->getAttribute("acodec")->stringValue(), "libmp3lame");
  EXPECT_EQ(d.match_codec("pcm")->getAttribute("acodec")->stringValue(), "pcm_s16le");
  // "m4v" is an extension, and the result is the container that handles it, whose name is mp4.
  EXPECT_EQ(d.match_container("m4v")->name, "mp4");
  EXPECT_EQ(d.getContainerReader("mp4"), "mediainfo");
  EXPECT_EQ(d.getContainerReader("srt"), "srt");
}

TEST(DefinitionCheck, ChecksAFile) {
  DiagCapture quiet;
  DefinitionCheck ok = checkDefinition(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv");
  EXPECT_TRUE(ok.ok);
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
  // The rest of the dump is left open and may change with the shipped file.
  EXPECT_EQ(ok.dump.rfind("Defintition Dump\nDestination(mp4)\n", 0), 0u);
  EXPECT_EQ(ok.errorText, "");
  DefinitionCheck bad = checkDefinition("/nonexistent");
  EXPECT_FALSE(bad.ok);
  // On failure the dump is empty and the reason is in errorText alone.
  EXPECT_EQ(bad.dump, "");
  EXPECT_EQ(bad.errorText, "Unable to open input file");
}

TEST(DefinitionCheck, DefinitionFilePath) {
  test::TempDir dir;
  std::string host = dir.file("host.vexacnv");
  // The content is not a valid definition. The path is still chosen below, so the choice depends
  // on the file being there and not on what it contains.
  test::writeFile(host, "x");
  EXPECT_EQ(definitionFilePath(host), host);
  std::string own = definitionFilePath("");
  // Where the default file lies depends on the installation, so just its last component is
  // compared, from the last slash on.
  EXPECT_EQ(own.substr(own.rfind('/')), "/converter-definition.vexacnv");
  // A path that leads to no file falls back to the default without reporting an error.
  EXPECT_EQ(definitionFilePath(dir.file("missing.vexacnv")), own);
  EXPECT_EQ(definitionFilePath(dir.path()), own) << "a folder is no definition file";
  VXDefinition d;
  DiagCapture quiet;
  // The default path must lead to a file that can be read and parsed, since it is what remains
  // when the given path is of no use.
  EXPECT_TRUE(d.parse(own.c_str())) << d.errorText;
}

}  // namespace
}  // namespace vexa

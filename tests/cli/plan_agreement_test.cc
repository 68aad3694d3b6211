// vexa match tells the truth: for every destination of the shipped
// definition (read from it, so new ones are covered) and the kinds of clips
// users bring, the text, the --json outputs and the --args list say the
// same thing of every stream, and each conversion says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::ProgramRun;
using test::TempDir;
using Json = nlohmann::json;

// Checks that the plan vexa prints is one and the same in its three forms, and that its reasons
// read as expected. A parameterised test makes one clip, asks for the shipped destinations and,
// for each, compares the JSON plan with the text lines, the shell lines and the ffmpeg options.
// lineFor turns a JSON entry into the text expected for it, while optionValue and codecOptions
// read the argument list. Further tests pin exact reason lines and follow a bit rate override into
// a written file. Clips come from makeClip, by name.
ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// getline yields no extra entry for a final line break, so "a\nb\n" gives two lines. Empty lines
// in between are kept, which matters where the number of lines is compared.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) list.push_back(line);
  return list;
}

// One channel at 48 kHz for 2 seconds; clips that need more channels ask ffmpeg for them with -ac.
const std::string kTone = "sine=frequency=440:sample_rate=48000:duration=2";

// film("320x240", "25") gives testsrc2=size=320x240:rate=25:duration=2. The rate is text so that
// fractions such as 30000/1001 can be passed.
std::string film(const std::string& size, const std::string& rate) {
  return "testsrc2=size=" + size + ":rate=" + rate + ":duration=2";
}

// The clip called `name`, made in `dir`; "" when ffmpeg could not make it.
std::string makeClip(const std::string& dir, const std::string& name) {
  std::string out = dir + "/" + name;
  // Adds the output path last, after the options that apply to it, and returns that path or "" on
  // failure.
  auto ffmpeg = [&](std::vector<std::string> args) {
    args.push_back(out);
    return test::runFfmpeg(args, out) ? out : std::string();
  };
  const std::vector<std::string> h264 = {"-c:v",      "libx264",  "-preset",
                                         "ultrafast", "-pix_fmt", "yuv420p"};
  // Takes the first list by value and appends the second, so the shared h264 options land behind
  // the inputs, where they apply to the output.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  if (name == "film.mkv") return test::makeMkvTwoAudioAndSubtitle(dir, name);
  if (name == "song.mp3") return test::makeMp3WithCover(dir, name);
  if (name == "rotated.mp4") return test::makeRotatedMp4(dir, 90, name);
  // 30000/1001 is about 29.97 frames a second, a rate that is not a whole number.
  if (name == "ntsc.mp4") {
    return ffmpeg(with({"-f", "lavfi", "-i", film("320x240", "30000/1001"), "-f", "lavfi", "-i",
                        kTone, "-c:a", "aac", "-shortest"},
                       h264));
  }
  // Larger than the 1280x720 limit of the phone destination, which the reason test counts on. -t
  // cuts the 2 second pattern to 1 second, as frames of this size take longer to encode.
  if (name == "big.mp4") {
    return ffmpeg(with({"-f", "lavfi", "-i", film("1920x1080", "25"), "-t", "1"}, h264));
  }
  // 24000/1001 is the 23.976 fps that the reason test expects to read in the plan for this clip.
  if (name == "hevc10.mp4") {
    return ffmpeg({"-f", "lavfi", "-i", film("320x240", "24000/1001"), "-c:v", "libx265", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error",
                   "-tag:v", "hvc1"});
  }
  // setfield marks the frames as top field first and the flags ask for interlaced coding. Only the
  // reason test uses this clip; it is not in the list of the parameterised one.
  if (name == "interlaced.mpg") {
    return ffmpeg({"-f", "lavfi", "-i", film("720x576", "25"), "-t", "1", "-vf", "setfield=tff",
                   "-flags", "+ilme+ildct", "-c:v", "mpeg2video"});
  }
  // -ac 6 spreads the single tone over six channels; the codec follows from the .flac extension.
  if (name == "surround.flac") return ffmpeg({"-f", "lavfi", "-i", kTone, "-ac", "6"});
  if (name == "surround.mp4") {
    return ffmpeg(with({"-f", "lavfi", "-i", film("320x240", "25"), "-f", "lavfi", "-i", kTone,
                        "-ac", "6", "-c:a", "aac", "-shortest"},
                       h264));
  }
  if (name == "mono8k.wav") {
    return ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-ac",
                   "1", "-c:a", "pcm_s16le"});
  }
  if (name == "xvid.avi") {
    return ffmpeg({"-f", "lavfi", "-i", film("320x240", "25"), "-f", "lavfi", "-i", kTone, "-c:v",
                   "mpeg4", "-vtag", "XVID", "-q:v", "5", "-c:a", "libmp3lame", "-shortest"});
  }
  // An unknown name looks like a failed clip, so a misspelt entry in a table is caught by the
  // check that the path is not empty.
  return "";
}

// A failed run gives an empty list, which the caller rejects by demanding more than 10 codes;
// otherwise its loop would pass without testing anything.
std::vector<std::string> shippedDestinations() {
  ProgramRun run = vexa({"destinations", "--json"});
  std::vector<std::string> codes;
  if (run.status != 0) return codes;
  for (const Json& d : Json::parse(run.out)) codes.push_back(d["code"]);
  return codes;
}

// How the match text's line for one entry of "outputs" begins and ends;
// the details of the written stream come between.
std::pair<std::string, std::string> lineFor(const Json& o) {
  std::string kind = o["kind"];
  // A cover has no stream numbers in its line. Other kinds show file and index: kind audio, file
  // 0, index 1 gives "audio 0:1: ".
  std::string head = kind == "cover" ? "cover: "
                                     : kind + " " + std::to_string(o["file"].get<int>()) + ":" +
                                           std::to_string(o["index"].get<int>()) + ": ";
  std::string action = o["action"], codec = o["codec"], reason = o["reason"];
  // A cover copied as it is has an empty codec and reads "cover: copy"; with a codec it reads, for
  // example, "cover: copy attachment".
  if (action == "copy") {
    return {head + (codec.empty() ? "copy" : "copy " + codec), reason.empty() ? "" : ": " + reason};
  }
  // Nothing follows the reason of a dropped stream, so the beginning holds the full text and the
  // ending is empty, which any line satisfies.
  if (action == "drop") return {head + "drop: " + reason, ""};
  // For a video the pair might be "video 0:0: convert to h264" and ": override size=640x360", with
  // size, frame rate and quality between them in the text.
  return {head + "convert to " + codec, ": " + reason};
}

// The value of `option` in the argument list; "" when absent.
std::string optionValue(const std::vector<std::string>& args, const std::string& option) {
  // Takes the first occurrence. An option at the very end has no value after it and counts as
  // absent.
  auto at = std::find(args.begin(), args.end(), option);
  return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

// "-c:N" of the argument list, by N: the encoder name or "copy".
std::map<int, std::string> codecOptions(const std::vector<std::string>& args) {
  std::map<int, std::string> codecs;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    // From "-c:1 copy" this stores copy under 1. The part after the colon must be a number, as
    // std::stoi throws on something like -c:v.
    if (args[i].rfind("-c:", 0) == 0) codecs[std::stoi(args[i].substr(3))] = args[i + 1];
  }
  return codecs;
}

// The parameter is a clip name that makeClip understands.
class PlanAgreementTest : public ::testing::TestWithParam<const char*> {};

// The JSON plan is the reference: the text is compared with it line by line, then the shell lines,
// then the codec options stream by stream.
TEST_P(PlanAgreementTest, TextJsonAndArgumentsAgreeForEveryDestination) {
  TempDir dir;
  std::string clip = makeClip(dir.path(), GetParam());
  ASSERT_FALSE(clip.empty()) << GetParam();
  std::vector<std::string> destinations = shippedDestinations();
  ASSERT_GT(destinations.size(), 10u);
  for (const std::string& destination : destinations) {
    const std::string name = std::string(GetParam()) + " to " + destination;
    ProgramRun json = vexa({"match", clip, "--to", destination, "--json"});
    // A destination may refuse the clip, which is status 4; JSON is expected in that case too.
    ASSERT_TRUE(json.status == 0 || json.status == 4) << name << ": " << json.err;
    Json plan = Json::parse(json.out);
    ProgramRun text = vexa({"match", clip, "--to", destination});
    ProgramRun args = vexa({"match", clip, "--to", destination, "--args"});
    EXPECT_EQ(text.status, json.status) << name;
    EXPECT_EQ(args.status, json.status) << name;
    // After a refusal only the equal status of the three forms is compared, as no streams are
    // planned.
    if (json.status != 0) continue;

    std::vector<std::string> shown = lines(text.out);
    ASSERT_FALSE(shown.empty()) << name;
    EXPECT_TRUE(shown[0].starts_with("output: ") &&
                shown[0].ends_with("." + plan["extension"].get<std::string>()))
        << name << ": " << shown[0];
    // Drops the output line so that shown[i] belongs to outputs[i].
    shown.erase(shown.begin());
    // Guards the indexing below: stream lines come first, then the notes, with nothing else in the
    // text.
    ASSERT_EQ(shown.size(), plan["outputs"].size() + plan["notes"].size()) << name << "\n"
                                                                           << text.out;
    for (size_t i = 0; i < plan["outputs"].size(); ++i) {
      const Json& o = plan["outputs"][i];
      auto [begins, ends] = lineFor(o);
      // Only the two ends are compared, as the details between them are not rebuilt by lineFor.
      EXPECT_TRUE(shown[i].starts_with(begins) && shown[i].ends_with(ends))
          << name << ": " << shown[i] << "\nexpected " << begins << " ... " << ends;
      if (o["kind"] == "video" && o["action"] != "drop") {
        EXPECT_NE(shown[i].find(", " + o["size"].get<std::string>()), std::string::npos)
            << name << ": " << shown[i];
      }
    }
    for (size_t i = 0; i < plan["notes"].size(); ++i) {
      // Notes start after the stream lines: with 2 outputs, the first note is shown[2].
      EXPECT_EQ(shown[plan["outputs"].size() + i], "note: " + plan["notes"][i].get<std::string>());
    }
    std::vector<std::string> list = plan["ffmpeg_args"];
    // What the plan says of a converted stream is what ffmpeg is told.
    for (const Json& o : plan["outputs"]) {
      // Size and bit rate are compared only where ffmpeg encodes a mapped stream: output -1 has no
      // number to look up, and another encoder is not steered by these options.
      if (o["action"] != "convert" || o["output"] == -1 || plan["encoder"] != "ffmpeg") continue;
      std::string index = std::to_string(o["output"].get<int>());
      std::string size = optionValue(list, "-s:" + index);
      // An absent option is no error: the plan may leave the size, or the rate below, to the
      // encoder.
      if (!size.empty()) EXPECT_EQ(o["size"], size) << name << ", stream " << index;
      std::string rate = optionValue(list, "-b:" + index);
      if (!rate.empty()) EXPECT_EQ(o["bit_rate"], std::stoll(rate)) << name << ", stream " << index;
    }
    // One of the shell lines runs ffmpeg with exactly that list, as a shell
    // reads the line.
    bool runsTheList = false;
    for (std::string line : lines(args.out)) {
      // With the trailing & left in, the shell would run set in a background process and the words
      // would be lost to the printf that follows.
      if (line.ends_with(" &")) line.resize(line.size() - 2);
      // Passes the line as $1, and eval makes the shell split it and undo its quoting, so a path
      // quoted because of a blank comes back as one word. printf then puts each word on a line of
      // its own.
      ProgramRun words =
          test::runProgram({"sh", "-c", "eval \"set -- $1\"; printf '%s\\n' \"$@\"", "sh", line});
      std::vector<std::string> argv = lines(words.out);
      // The program may carry a folder in front of its name, so only its end is compared; the
      // words after it must equal the planned list in number, order and content.
      runsTheList = runsTheList || (argv.size() > 1 && argv.front().ends_with("ffmpeg") &&
                                    std::vector<std::string>(argv.begin() + 1, argv.end()) == list);
    }
    EXPECT_TRUE(runsTheList) << name << "\n" << args.out;

    std::map<int, std::string> codecs = codecOptions(list);
    std::set<int> written;
    bool audioConverted = false, videoConverted = false;
    for (const Json& o : plan["outputs"]) {
      std::string action = o["action"], kind = o["kind"], reason = o["reason"];
      int output = o["output"];
      std::string what = name + ", " + lineFor(o).first;
      // Works in both directions: a copied stream has no reason, and a converted or dropped one
      // must have one.
      EXPECT_EQ(reason.empty(), action == "copy") << what << ": a reason for what is not copied";
      if (action == "drop") {
        EXPECT_EQ(output, -1) << what;
        continue;
      }
      if (output == -1) {
        // Unmapped: a cover the helper encoder takes, an attached file, or
        // a comment from one more input.
        EXPECT_EQ(kind, "cover") << what << ": only a cover is kept unmapped";
        // The argument list reveals how a cover is carried: -attach for an attached file, an
        // ffmetadata input for a picture comment. The plan's codec must name the same way.
        const bool attached = std::find(list.begin(), list.end(), "-attach") != list.end();
        const bool commented = std::find(list.begin(), list.end(), "ffmetadata") != list.end();
        EXPECT_EQ(o["codec"] == "attachment", attached) << what;
        EXPECT_EQ(o["codec"] == "picture comment", commented) << what;
        if (!attached && !commented) {
          EXPECT_EQ(plan["encoder"], "coreaudio") << what;
        }
        continue;
      }
      // insert reports false when the number is already in the set, so two entries claiming one
      // output stream fail here.
      EXPECT_TRUE(written.insert(output).second) << what << ": one entry per output stream";
      // Has to come before codecs[output], which would otherwise add an empty entry for a missing
      // number and spoil the size comparison after the loop.
      ASSERT_TRUE(codecs.count(output)) << what << ": no -c:" << output;
      EXPECT_EQ(codecs[output] == "copy", action == "copy") << what << ": -c " << codecs[output];
      // Only audio and video entries count; a converted subtitle or cover does not set either
      // flag.
      audioConverted = audioConverted || (kind == "audio" && action == "convert");
      videoConverted = videoConverted || (kind == "video" && action == "convert");
    }
    // Each entry was already found in codecs and none twice, so equal sizes leave no codec option
    // without an entry.
    EXPECT_EQ(written.size(), codecs.size()) << name << ": every -c:N has its entry";
    EXPECT_EQ(plan["needs_audio_conversion"], audioConverted) << name;
    EXPECT_EQ(plan["needs_video_conversion"], videoConverted) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, PlanAgreementTest,
                         ::testing::Values("film.mkv", "ntsc.mp4", "rotated.mp4", "big.mp4",
                                           "hevc10.mp4", "surround.flac", "surround.mp4",
                                           "mono8k.wav", "song.mp3", "xvid.avi"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so film.mkv becomes film_mkv.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The reason a user reads for each kind of decision.
TEST(PlanReasonTest, EachConversionSaysWhy) {
  TempDir dir;
  // One row per kind of decision, with the line quoted in full. Sizes in the rows follow the
  // source's shape: a max-size of 480 on 1920x1080 gives 480 * 1920 / 1080 = 853.3, written as
  // 854, since yuv420p video needs an even width.
  struct Case {
    const char* clip;
    const char* destination;
    std::vector<std::string> options;
    const char* line;  // a line the match text holds
  } cases[] = {
      {"big.mp4",
       "phone",
       {},
       "video 0:0: convert to h264, 1280x720, 25 fps, quality CRF 22: size 1920x1080 over the "
       "limit 1280x720"},
      {"big.mp4",
       "phone",
       {"--max-size", "480"},
       "video 0:0: convert to h264, 854x480, 25 fps, quality CRF 22: size 1920x1080 over the "
       "limit 1280x720 and max-size 480"},
      {"big.mp4",
       "mp4",
       {"--max-size", "720"},
       "video 0:0: convert to h264, 1280x720, 25 fps, quality CRF 22: size 1920x1080 over "
       "max-size 720"},
      {"big.mp4", "mkv", {}, "video 0:0: copy h264, 1920x1080, 25 fps"},
      {"big.mp4",
       "mkv",
       {"--force"},
       "video 0:0: convert to h264, 1920x1080, 25 fps, quality CRF 22: conversion forced"},
      {"big.mp4",
       "mkv",
       {"--set", "size=640x360"},
       "video 0:0: convert to h264, 640x360, 25 fps, quality CRF 22: override size=640x360"},
      {"surround.mp4",
       "phone",
       {},
       "audio 0:0: convert to aac, stereo, 128 kbit/s: channels 6, phone copies only "
       "channels <= 2"},
      {"hevc10.mp4",
       "mp4",
       {},
       "video 0:0: convert to h264, 320x240, 23.976 fps, quality CRF 22: mp4 does not copy hevc"},
      {"surround.flac",
       "m4a",
       {},
       "audio 0:0: convert to aac, stereo, 256 kbit/s: m4a's encoder converts every stream"},
      {"surround.flac",
       "tta",
       {},
       "audio 0:0: convert to tta, stereo: tta's encoder converts every stream"},
      {"interlaced.mpg",
       "mp4",
       {},
       "video 0:0: convert to h264, 720x576, 25 fps, quality CRF 22: mp4 does not copy "
       "mpeg2video, deinterlaced"},
      {"film.mkv", "mp4", {}, "subtitle 0:0: convert to mov_text: mp4 does not copy subrip"},
      {"film.mkv", "avi", {}, "subtitle 0:0: drop: avi takes no subrip subtitle stream"},
      {"film.mkv", "mkv", {"--skip-audio", "0:1"}, "audio 0:1: drop: skipped by request"},
      {"film.mkv", "mp3", {}, "video 0:0: drop: mp3 keeps no video"},
      {"film.mkv", "mp3", {}, "audio 0:1: drop: mp3 takes one audio stream"},
      {"song.mp3", "mp3", {}, "cover: copy"},
      {"song.mp3", "opus", {}, "cover: copy picture comment"},
      {"song.mp3", "wav", {}, "cover: drop: the wav output keeps no cover art"},
      {"song.mp3", "mkv", {}, "cover: copy attachment"},
      {"song.mp3",
       "mp3",
       {"--set", "bits=320000"},
       "audio 0:0: convert to mp3, mono, 320 kbit/s: override bits=320000"},
      {"song.mp3",
       "flac",
       {"--set", "bits=320000"},
       "note: override bits=320000 is not applied: "
       "no stream of this plan is encoded with it"},
      {"song.mp3",
       "mp3",
       {"--set", "size=640x360"},
       "note: override size=640x360 is not "
       "applied: no stream of this plan is encoded "
       "with it"},
  };
  std::map<std::string, std::string> clips;
  for (const Case& c : cases) {
    // Rows that share a clip reuse it, so each one is encoded once however many rows name it.
    if (!clips.count(c.clip)) clips[c.clip] = makeClip(dir.path(), c.clip);
    ASSERT_FALSE(clips[c.clip].empty()) << c.clip;
    std::vector<std::string> args = {"match", clips[c.clip], "--to", c.destination};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run = vexa(args);
    EXPECT_EQ(run.status, 0) << c.line << ": " << run.err;
    std::vector<std::string> text = lines(run.out);
    // Looks for a complete line, not a part of one, so additional text at either end fails.
    EXPECT_NE(std::find(text.begin(), text.end(), c.line), text.end())
        << c.clip << " to " << c.destination << ":\n"
        << run.out;
  }
}

// A bit rate override wins over the one the destination promises, also
// for a stream that would otherwise be copied.
TEST(PlanReasonTest, ABitRateOverrideSetsTheOutputsBitRate) {
  TempDir dir;
  std::string song = makeClip(dir.path(), "song.mp3");
  ASSERT_FALSE(song.empty());
  for (const char* destination : {"mp3"}) {  // a constant bit rate: the rate asked for
    ProgramRun run = vexa({"convert", "-q", song, "--to", destination, "-o", dir.path(), "--name",
                           std::string("out-") + destination, "--set", "bits=320000"});
    ASSERT_EQ(run.status, 0) << destination << ": " << run.err;
    // convert prints the path it wrote and a line break; the last character is cut off to get the
    // path alone.
    ProgramRun probe = test::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                         "-show_entries", "stream=bit_rate:format=bit_rate", "-of",
                                         "json", run.out.substr(0, run.out.size() - 1)});
    Json j = Json::parse(probe.out);
    // Uses the stream's own rate when ffprobe gives one, else that of the whole file, else "0",
    // which fails the check below.
    std::string rate = j["streams"][0].value("bit_rate", j["format"].value("bit_rate", "0"));
    // Allows 280000 to 360000, as the measured rate need not be exactly the one asked for.
    EXPECT_NEAR(std::stod(rate), 320000, 40000) << destination;
  }
  // Where no encoder takes it, convert says so as match does.
  ProgramRun flac =
      vexa({"convert", "-q", song, "--to", "flac", "-o", dir.path(), "--set", "bits=320000"});
  // The unused override is only reported: the conversion still succeeds.
  EXPECT_EQ(flac.status, 0) << flac.err;
  EXPECT_EQ(flac.err, "vexa: " + song +
                          ": override bits=320000 is not applied: no stream of this plan is "
                          "encoded with it\n");
}

}  // namespace
}  // namespace vexa

// vexa convert over many files: outputs decided up front, the overwrite
// policy, folders mirrored under -o, and the JSON progress and summary.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Parsing runs with exceptions off, so a malformed line becomes a discarded value and a failed
// expectation that quotes it, instead of an exception that hides the rest. The discarded value
// stays in the result, which therefore has one entry per line.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    events.push_back(nlohmann::json::parse(line, nullptr, false));
    EXPECT_FALSE(events.back().is_discarded()) << "not JSON: " << line;
  }
  return events;
}

// ffprobe prints the bare codec names, one per stream. Callers search this text for h264 to tell a
// real converted video from the placeholder text they wrote under the same name.
std::string streamsOf(const std::string& file) {
  return captureOutput(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file});
}

// Runs the same conversion under each policy against an output that is already there. The
// placeholder's text serves as the marker: it must survive byte for byte unless the case expects a
// replacement.
TEST(BatchConvert, AnExistingOutputIsKeptUnlessAskedOtherwise) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path(), "film.mp4");
  TempDir out;
  // The output takes the clip's stem and the extension of the --to format, directly under the -o
  // folder: film.mp4 becomes film.mkv.
  std::string target = out.file("film.mkv");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int status;
    // Both streams are compared in full, so under -q anything beyond the finished path or the one
    // message fails the case.
    std::string out, err;
    bool replaced;
  } cases[] = {
      {"by default",
       {},
       1,
       "",
       "vexa: " + clip + ": " + target + " exists (use --overwrite or --skip-existing)\n",
       false},
      {"--skip-existing",
       {"--skip-existing"},
       0,
       "",
       "vexa: " + clip + ": skipped: " + target + " exists\n",
       false},
      {"--overwrite", {"--overwrite"}, 0, target + "\n", "", true},
  };
  for (const Case& c : cases) {
    // Written again for each case, so that no case depends on what the one before left behind.
    writeFile(target, "a text file of that name");
    std::vector<std::string> args = {"convert", "-q", clip, "--to", "mkv", "-o", out.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.replaced) {
      EXPECT_NE(streamsOf(target).find("h264"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(readFile(target), "a text file of that name") << c.name;
    }
  }
  ProgramRun both =
      runVexa({"convert", "-q", clip, "--to", "mkv", "--overwrite", "--skip-existing"});
  // Status 2 marks a usage error, apart from the 1 that an existing output gives.
  EXPECT_EQ(both.status, 2) << "the two policies exclude each other";
}

// Here -o names the image itself rather than a folder, and the messages name only that image,
// without the source in front as convert has it.
TEST(BatchConvert, AThumbnailKeepsAnExistingImageUnlessAskedOtherwise) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  std::string image = dir.file("thumb.png");
  struct Case {
    const char* option;
    int status;
    std::string err;
  } cases[] = {
      {"", 1, "vexa: " + image + " exists (use --overwrite or --skip-existing)\n"},
      {"--skip-existing", 0, "vexa: " + image + ": skipped: it exists\n"},
  };
  for (const Case& c : cases) {
    writeFile(image, "earlier");
    std::vector<std::string> args = {"thumbnail", clip, "-o", image, "--time", "1"};
    // The empty string means no option. Passed on, it would reach the program as an empty argument
    // of its own.
    if (*c.option) args.push_back(c.option);
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, c.status) << c.option;
    EXPECT_EQ(r.err, c.err) << c.option;
    EXPECT_EQ(readFile(image), "earlier") << c.option;
  }
}

// a/same.mp4 and b/same.mp4 both map to same.mkv under -o. The first one named keeps that output
// and the second fails, while the rest of the batch still converts.
TEST(BatchConvert, AClashIsReportedBeforeAnyConversionStarts) {
  TempDir dir;
  fs::create_directories(dir.file("a"));
  fs::create_directories(dir.file("b"));
  std::string first = makeMp4H264Aac(dir.file("a"), "same.mp4");
  std::string second = makeMp4H264Aac(dir.file("b"), "same.mp4");
  std::string other = makeMp4H264Aac(dir.path(), "other.mp4");
  TempDir out;
  // The clashing file is named last, after two good ones. If outputs were decided file by file,
  // start events could come before its failure; the check on events[0] rules that out.
  ProgramRun r = runVexa(
      {"convert", first, other, second, "--to", "mkv", "-o", out.path(), "--progress", "json"});
  EXPECT_EQ(r.status, 1) << r.err;
  auto events = jsonLines(r.err);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["event"], "failed") << r.err;
  EXPECT_EQ(events[0]["source"], second);
  EXPECT_EQ(events[0]["reason"], out.file("same.mkv") + " is already the output of " + first);
  // Two of the three files start: the clash costs only the file that lost the name, though it
  // still makes the exit status 1.
  int starts = 0;
  for (const auto& e : events) starts += e["event"] == "start";
  EXPECT_EQ(starts, 2) << r.err;
  // Outputs are listed in the order the sources were named, without a line for the failed one.
  EXPECT_EQ(r.out, out.file("same.mkv") + "\n" + out.file("other.mkv") + "\n");
}

TEST(BatchConvert, AFolderConvertsIntoTheMirroredTree) {
  TempDir dir;
  fs::create_directories(dir.file("tree/season1/extras"));
  makeMp4H264Aac(dir.file("tree"), "top.mp4");
  makeMp4H264Aac(dir.file("tree/season1"), "e1.mp4");
  makeMp4H264Aac(dir.file("tree/season1/extras"), "making-of.mp4");
  writeFile(dir.file("tree/season1/notes.txt"), "not media");
  // The --exclude pattern below matches this name.
  writeFile(dir.file("tree/season1/cover.jpg.part"), "");
  TempDir out;
  ProgramRun r = runVexa({"convert", "-q", dir.file("tree"), "--to", "mkv", "-o", out.path(),
                          "--jobs", "2", "--exclude", "*.part"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The list is in path order, season1/ before top, although two jobs run at once and may finish
  // in another order.
  EXPECT_EQ(r.out, out.file("season1/e1.mkv") + "\n" + out.file("season1/extras/making-of.mkv") +
                       "\n" + out.file("top.mkv") + "\n");
  EXPECT_EQ(r.err, "") << "notes beside the media are left out without a word";
  for (const char* file : {"season1/e1.mkv", "season1/extras/making-of.mkv", "top.mkv"}) {
    EXPECT_NE(streamsOf(out.file(file)).find("h264"), std::string::npos) << file;
  }
  // A file named on its own that no reader takes is still an error.
  ProgramRun named = runVexa({"convert", "-q", dir.file("tree/season1/notes.txt"), "--to", "mkv"});
  // The folder run above passed over this same file in silence and exited 0.
  EXPECT_EQ(named.status, 3);
}

// A season as people keep it: the media, with subtitles, covers, notes and
// a cue sheet beside them, a text file without an extension, and one media
// file that is broken.
TEST(BatchConvert, AFolderConvertsItsMediaAndLeavesWhatBelongsToThemAlone) {
  // The same folder is judged three ways: by what reaches stderr, by the status of each file in
  // the JSON summary, and by which files queue add turns into jobs.
  TempDir dir;
  fs::create_directories(dir.file("season"));
  std::string episode = makeMp4H264Aac(dir.file("season"), "e1.mp4");
  // A real picture, made from one frame of a test source, so that it is not left out merely for
  // being unreadable.
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=d=0.2:s=64x48", "-frames:v", "1",
                         dir.file("season/cover.jpg")},
                        dir.file("season/cover.jpg")));
  // JPEG bytes under a .png name.
  fs::copy_file(dir.file("season/cover.jpg"), dir.file("season/folder.png"));
  writeFile(dir.file("season/e1.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
  for (const char* name : {"season/e1.nfo", "season/list.txt", "season/disc.cue"}) {
    writeFile(dir.file(name), "about the season\n");
  }
  // Without an extension nothing marks this file as a companion, so it is reported as skipped
  // where list.txt is not.
  writeFile(dir.file("season/README"), "read me\n");
  writeFile(dir.file("season/broken.mkv"), "not matroska at all");
  std::string broken = dir.file("season/broken.mkv");
  // Kept in name order, because the summary's companion entries are compared with this list as a
  // sequence.
  std::vector<std::string> companions = {"cover.jpg", "disc.cue",   "e1.nfo",
                                         "e1.srt",    "folder.png", "list.txt"};
  TempDir out;
  ProgramRun r =
      runVexa({"convert", "-q", dir.file("season"), "--to", "mkv", "-o", out.path(), "--json"});
  EXPECT_EQ(r.status, 3) << "a broken media file fails the batch as it fails alone\n" << r.err;
  EXPECT_NE(
      r.err.find("vexa: " + dir.file("season/README") + ": skipped: no reader understands it\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vexa: " + broken + ": "), std::string::npos) << r.err;
  for (const std::string& name : companions) {
    EXPECT_EQ(r.err.find(name), std::string::npos) << name << " is not reported\n" << r.err;
  }
  nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(summary.is_array()) << r.out;
  // Each list keeps the summary's order. A status that never occurs reads as an empty list, so its
  // comparison fails cleanly.
  std::map<std::string, std::vector<std::string>> byStatus;
  for (const auto& entry : summary) {
    byStatus[entry["status"]].push_back(fs::path(entry["source"]).filename().string());
  }
  EXPECT_EQ(byStatus["done"], std::vector<std::string>{"e1.mp4"});
  EXPECT_EQ(byStatus["failed"], std::vector<std::string>{"broken.mkv"});
  EXPECT_EQ(byStatus["skipped"], std::vector<std::string>{"README"});
  EXPECT_EQ(byStatus["companion"], companions);
  EXPECT_TRUE(fs::exists(out.file("e1.mkv")));
  EXPECT_FALSE(fs::exists(out.file("cover.mkv"))) << "an image of a folder is no video";

  // Named alone, a still image is converted as asked.
  ProgramRun alone = runVexa({"match", dir.file("season/cover.jpg"), "--to", "mkv"});
  // Only match runs here, so its exit status is the whole check and no video is written.
  EXPECT_EQ(alone.status, 0) << alone.err;

  // queue add takes the same files from the folder.
  std::string queue = "sqlite:" + dir.file("jobs.db");
  ProgramRun add = runVexa({"queue", "add", "--queue", queue, dir.file("season"), "--to", "mkv"});
  // The broken file does not make the add fail: it is queued like the good one, as the job list
  // below shows.
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.err,
            "vexa: " + dir.file("season/README") + ": skipped: no reader understands it\n");
  auto jobs = nlohmann::json::parse(runVexa({"queue", "list", "--queue", queue, "--json"}).out,
                                    nullptr, false);
  std::vector<std::string> queued;
  for (const auto& job : jobs) queued.push_back(fs::path(job["source"]).filename().string());
  EXPECT_EQ(queued, (std::vector<std::string>{"broken.mkv", "e1.mp4"}));
}

// The first file of a folder converts while later files are still being
// read: the reading of the last one is held (by a stand-in mediainfo that
// hands on to the real one) until the first file's output is there.
TEST(BatchConvert, AFolderStartsConvertingBeforeItsLastFileIsRead) {
  TempDir dir, tools, out;
  fs::create_directories(dir.file("tree"));
  makeMp4H264Aac(dir.file("tree"), "a.mp4");
  // The name sorts after a.mp4, which makes this the last file of the folder to be read.
  writeFile(dir.file("tree/z-last.mkv"), "broken, so its reading ends in an event");
  std::string waited = tools.file("waited");
  // When z-last.mkv is among the arguments, the script polls for a.mkv up to 600 times, 0.1 s
  // apart, so about a minute. It creates the marker file only if the output is there by then;
  // otherwise the reading goes on and the test fails instead of hanging. The real program is
  // called by its absolute path, since a lookup through PATH would find this script again.
  writeFile(tools.file("mediainfo"),
            "#!/bin/sh\n"
            // Batched reads name links to the files: the names behind them count.
            "case \"$(for a; do readlink -f -- \"$a\"; done)\" in *z-last.mkv*)\n"
            "  for i in $(seq 600); do [ -e '" +
                out.file("a.mkv") +
                "' ] && break; sleep 0.1; done\n"
                "  [ -e '" +
                out.file("a.mkv") + "' ] && touch '" + waited +
                "';;\n"
                "esac\n"
                "exec /usr/bin/mediainfo \"$@\"\n");
  // A PATH lookup needs the execute bit, which writing the text does not promise.
  fs::permissions(tools.file("mediainfo"), fs::perms::owner_all);
  // Copied into a string, because the setenv that follows may invalidate the pointer getenv
  // returned.
  std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", (tools.path() + ":" + savedPath).c_str(), 1);
  // PATH is changed around this one run and put back before the checks, so later tests in this
  // process see the old value.
  ProgramRun r =
      runVexa({"convert", dir.file("tree"), "--to", "mkv", "-o", out.path(), "--progress", "json"});
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(fs::exists(waited)) << "the last file was read before the first was converted\n"
                                  << r.err;
  std::vector<std::string> order;
  for (const auto& e : jsonLines(r.err)) {
    // Each event is reduced to its kind and file name, such as "done a.mp4". Events without a
    // source get an empty name.
    order.push_back(e["event"].get<std::string>() + " " +
                    fs::path(e.value("source", "")).filename().string());
  }
  auto done = std::find(order.begin(), order.end(), "done a.mp4");
  auto failed = std::find(order.begin(), order.end(), "failed z-last.mkv");
  // If a.mp4 never finished, its iterator is end(), which is less than no other, so the check
  // fails then too.
  EXPECT_TRUE(done < failed) << r.err;
}

// More files than a batch plans ahead of its conversions: planning waits
// for room as conversions start, files that end early (broken, skipped)
// make room at once, and named files are all decided before the first
// start however many there are. Every file is accounted for, in order.
TEST(BatchConvert, MoreFilesThanArePlannedAheadAllEndInTheirOrder) {
  TempDir dir, out;
  fs::create_directories(dir.file("tree"));
  // One short tone is made once and hard-linked under the other names, which spares making a clip
  // for each source.
  std::string tone = makeWav(dir.path(), "tone.wav", 0.1);
  std::vector<std::string> sources, expected;
  for (int i = 1; i <= 24; ++i) {
    // The zero in t01 to t09 makes name order equal number order; without it t10 would sort before
    // t2 and the folder run could not match sources.
    std::string name = (i < 10 ? "t0" : "t") + std::to_string(i);
    std::string source = dir.file("tree/" + name + ".wav");
    sources.push_back(source);
    if (i == 7) {
      writeFile(source, "RIFF but no wave");
      expected.push_back("failed");
    } else if (i == 3 || i == 15) {
      fs::create_hard_link(tone, source);
      // An output already in place makes files 3 and 15 skip under --skip-existing. With file 7
      // broken, 21 of the 24 are left to convert.
      writeFile(out.file(name + ".mp3"), "there before");
      expected.push_back("skipped");
    } else {
      fs::create_hard_link(tone, source);
      expected.push_back("done");
    }
  }
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
  } cases[] = {{"a folder", {dir.file("tree")}}, {"named files", sources}};
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(out.path())) {
      // Clears the outputs of the previous case, which would otherwise be skipped as existing. The
      // placeholders are recognised by their text and stay.
      if (readFile(entry.path().string()) != "there before") fs::remove(entry.path());
    }
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    for (const char* option :
         {"--to", "mp3", "--jobs", "1", "--skip-existing", "--progress", "json", "--json", "-o"}) {
      args.push_back(option);
    }
    // The path has to follow directly on -o, the last of the options above.
    args.push_back(out.path());
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, 3) << c.name << " (the broken file)\n" << r.err;
    nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(summary.is_array()) << c.name << "\n" << r.out;
    std::vector<std::string> order, statuses;
    for (const auto& entry : summary) {
      order.push_back(entry["source"]);
      statuses.push_back(entry["status"]);
    }
    // For the folder this also checks the walk, which must yield the files in name order.
    EXPECT_EQ(order, sources) << c.name;
    EXPECT_EQ(statuses, expected) << c.name;
    for (const auto& entry : summary) {
      if (entry["status"] == "done") {
        EXPECT_GT(entry["output_bytes"].get<int64_t>(), 0) << entry;
        EXPECT_TRUE(fs::exists(entry["output"].get<std::string>())) << entry;
      }
    }
    // Only the case with named files promises that every skip and failure comes before the first
    // start. In a folder, files may still be read while others convert.
    if (c.inputs.size() > 1) {
      bool started = false;
      for (const auto& e : jsonLines(r.err)) {
        if (e["event"] == "start") started = true;
        bool early = e["event"] == "skipped" || e["event"] == "failed";
        EXPECT_FALSE(started && early) << "a named file was decided after a start: " << e;
      }
    }
  }
}

TEST(BatchConvert, AnOutputFolderInsideTheInputFolderIsNotWalked) {
  TempDir dir;
  fs::create_directories(dir.file("tree/season1"));
  makeMp4H264Aac(dir.file("tree/season1"), "e1.mp4");
  // Left for the program to create, inside the very folder it reads.
  std::string out = dir.file("tree/converted");
  // The second run finds only the first one's source, already converted.
  for (const char* run : {"first", "second"}) {
    // Were the output folder walked, the second run would find converted/season1/e1.mkv and mirror
    // it to converted/converted/season1/e1.mkv.
    ProgramRun r =
        runVexa({"convert", "-q", dir.file("tree"), "--to", "mkv", "-o", out, "--skip-existing"});
    EXPECT_EQ(r.status, 0) << run << "\n" << r.err;
    // The second run prints no path, since its only source is skipped, and a skip leaves the
    // status at 0.
    EXPECT_EQ(r.out, std::string(run) == "first" ? out + "/season1/e1.mkv\n" : "") << run;
  }
  EXPECT_FALSE(fs::exists(out + "/converted")) << "the outputs were converted again";
}

TEST(BatchConvert, JsonProgressAndSummaryAgreeWithTheOutputs) {
  TempDir dir;
  std::string a = makeMp4H264Aac(dir.path(), "a.mp4", 3.0);
  std::string b = makeMp4H264Aac(dir.path(), "b.mp4");
  std::string kept = makeMp4H264Aac(dir.path(), "kept.mp4");
  TempDir out;
  writeFile(out.file("kept.mkv"), "already there");
  ProgramRun r = runVexa({"convert", a, b, kept, "--to", "mkv", "-o", out.path(), "--jobs", "2",
                          "--skip-existing", "--progress", "json", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(summary.is_array()) << r.out;
  ASSERT_EQ(summary.size(), 3u);
  std::map<std::string, nlohmann::json> bySource;
  // Keyed by source, so the checks below do not rely on the order of the entries.
  for (const auto& entry : summary) bySource[entry["source"]] = entry;
  for (const std::string& source : {a, b}) {
    const auto& entry = bySource[source];
    std::string output = out.file(fs::path(source).stem().string() + ".mkv");
    EXPECT_EQ(entry["status"], "done") << source;
    EXPECT_EQ(entry["output"], output);
    // Both sizes must equal those of the files on disk, so a figure taken before the output was
    // complete would fail.
    EXPECT_EQ(entry["output_bytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(output)));
    EXPECT_EQ(entry["input_bytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(source)));
    EXPECT_GT(entry["seconds"].get<double>(), 0.0);
  }
  EXPECT_EQ(bySource[kept]["status"], "skipped");
  EXPECT_EQ(bySource[kept]["reason"], out.file("kept.mkv") + " exists");
  // A skipped file has no output of its own; the path that stood in the way appears only in the
  // reason.
  EXPECT_EQ(bySource[kept]["output"], "");

  // Every converted file starts, then ends done with the summary's output.
  std::map<std::string, std::vector<std::string>> order;
  for (const auto& e : jsonLines(r.err)) {
    std::string source = e.value("source", "");
    // With two jobs the events of a and b may interleave, so they are grouped by source, which
    // keeps the order within each file.
    order[source].push_back(e["event"]);
    if (e["event"] == "done") {
      EXPECT_EQ(e["output"], bySource[source]["output"]);
      EXPECT_EQ(e["output_bytes"], bySource[source]["output_bytes"]);
    }
    if (e["event"] == "progress") {
      EXPECT_GE(e["fraction"].get<double>(), 0.0);
      EXPECT_LE(e["fraction"].get<double>(), 1.0);
    }
  }
  for (const std::string& source : {a, b}) {
    // Must stop the test when it fails, as front() and back() on an empty list are undefined.
    ASSERT_GE(order[source].size(), 2u) << source;
    EXPECT_EQ(order[source].front(), "start") << source;
    EXPECT_EQ(order[source].back(), "done") << source;
  }
  // The skip is the only event of this file: it has no start and no progress.
  EXPECT_EQ(order[kept], std::vector<std::string>{"skipped"});
}

}  // namespace
}  // namespace vexa::test

// The shell completions and the manual page the build writes, loaded in the
// real shells and read by the real man, as a user's terminal would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Compares the words three shells offer for typed command lines with those the program takes, then
// has groff and man read the manual page and cmake install the files. One table of lines feeds the
// bash, fish and zsh tests; each rewrites a row's words into its shell's form and runs the script
// in a fresh process. The clip must be made before a shell runs, because one row completes its
// file name.
const std::string kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";
const std::string kShellFiles = VEXA_TEST_SHELL_FILES;

// Splitting at any white space makes one candidate per line equal to a list with spaces: "bar
// plain json" becomes bar, json, plain. Duplicates stay, so a word offered twice fails the
// comparison.
std::vector<std::string> sortedWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

// The destination codes `vexa destinations` lists, those starting with
// `prefix`.
std::string destinations(const std::string& prefix = "") {
  std::istringstream lines(runVexa({"destinations"}).out);
  std::string codes;
  for (std::string line; std::getline(lines, line);) {
    std::string code = line.substr(0, line.find('\t'));
    // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
    // test, and an empty prefix takes every code.
    if (code.rfind(prefix, 0) == 0) codes += code + " ";
  }
  return codes;
}

struct Case {
  const char* name;
  std::vector<std::string> words;  // the last is the word being completed
  std::string expected;            // the words offered, in any order
};

// Completions each shell offers for the same lines.
std::vector<Case> linesTyped(const TempDir& dir) {
  return {
      {"a command", {"vexa", "conv"}, "convert"},
      {"a command of a command", {"vexa", "queue", "a"}, "add"},
      {"a command after a global flag", {"vexa", "-v", "qu"}, "queue"},
      {"--to's destinations", {kVexa, "convert", "clip.mp4", "--to", ""}, destinations()},
      {"--to's destinations by prefix", {kVexa, "convert", "--to", "m"}, destinations("m")},
      {"a command's options", {"vexa", "thumbnail", "--sh"}, "--sheet"},
      {"a global option under a command", {"vexa", "convert", "--verb"}, "--verbose"},
      {"an option's choices", {"vexa", "convert", "--progress", ""}, "bar plain json"},
      {"help's commands", {"vexa", "help", "qu"}, "queue"},
      {"an argument's choices", {"vexa", "completion", ""}, "bash fish zsh"},
      {"file names", {"vexa", "thumbnail", dir.file("cl")}, dir.file("clip.mp4")},
  };
}

// For {"vexa", "conv"} this sets COMP_WORDS to both words and COMP_CWORD to 1, the zero-based
// index of the last. The quotes keep an empty last word as an element. A word must not hold a
// single quote, and the list must not be empty, or size() - 1 wraps round.
std::string bashLine(const std::vector<std::string>& words) {
  std::string line = "COMP_WORDS=(";
  for (const std::string& word : words) line += " '" + word + "'";
  return line + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
         "; _vexa; printf '%s\\n' \"${COMPREPLY[@]}\"";
}

TEST(ShellCompletion, BashOffersWhatTheCommandLineTakes) {
  TempDir dir;
  ASSERT_FALSE(makeMp4H264Aac(dir.path()).empty());
  // The folder and the file both begin with "sho", so offering the file as well would fail the
  // "folders only" row.
  ASSERT_EQ(::mkdir(dir.file("shots").c_str(), 0755), 0);
  writeFile(dir.file("shots.txt"), "");
  std::vector<Case> cases = linesTyped(dir);
  // Bash by default breaks words at the equals sign, so --to=m reaches the script as three words.
  cases.push_back(
      {"--to=, split at the equals sign", {kVexa, "convert", "--to", "=", "m"}, destinations("m")});
  cases.push_back({"folders only", {"vexa", "watch", "-o", dir.file("sho")}, dir.file("shots")});
  for (const Case& c : cases) {
    ProgramRun r = runProgram({"bash", "--norc", "--noprofile", "-c",
                               "source " + kShellFiles + "/vexa.bash && " + bashLine(c.words)});
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(sortedWords(r.out), sortedWords(c.expected)) << c.name;
  }
}

TEST(ShellCompletion, FishOffersWhatTheCommandLineTakes) {
  TempDir dir;
  ASSERT_FALSE(makeMp4H264Aac(dir.path()).empty());
  for (const Case& c : linesTyped(dir)) {
    std::string line;
    // An empty last word still adds its space, and that trailing space tells fish a new word is
    // being completed.
    for (const std::string& word : c.words) line += (line.empty() ? "" : " ") + word;
    ProgramRun r = runProgram({"fish", "--no-config", "-c",
                               "source " + kShellFiles + "/vexa.fish; complete -C '" + line + "'"});
    EXPECT_EQ(r.err, "") << c.name;
    // Each line is a candidate, a tab, and its description.
    std::istringstream lines(r.out);
    std::string offered;
    for (std::string entry; std::getline(lines, entry);) {
      offered += entry.substr(0, entry.find('\t')) + " ";
    }
    EXPECT_EQ(sortedWords(offered), sortedWords(c.expected)) << c.name << "\n" << r.out;
  }
}

// zsh completes only inside its line editor; the script's own logic runs
// here with the completion system's entry points standing in, each
// printing what it was handed.
TEST(ShellCompletion, ZshOffersWhatTheCommandLineTakes) {
  TempDir dir;
  ASSERT_FALSE(makeMp4H264Aac(dir.path()).empty());
  // compadd and _describe print the names that begin with the current word; _describe reads them
  // from the array its fourth argument names and cuts each at its first colon. _files expands the
  // word as a glob, where (N) makes no match print nothing instead of failing.
  const std::string stand_ins =
      "compdef() {}; "
      "compadd() { [[ $1 == -- ]] && shift; print -rl -- ${(M)@:#${words[CURRENT]}*} }; "
      "_describe() { local -a names; names=(${${(@P)4}%%:*}); "
      "print -rl -- ${(M)names:#${words[CURRENT]}*} }; "
      "_files() { print -rl -- ${words[CURRENT]}*(N) }; ";
  for (const Case& c : linesTyped(dir)) {
    std::string words;
    for (const std::string& word : c.words) words += " '" + word + "'";
    // zsh arrays count from 1, so the number of words is the index of the last: 2 for {"vexa",
    // "conv"}, where bash has 1.
    ProgramRun r = runProgram({"zsh", "-f", "-c",
                               stand_ins + "source " + kShellFiles + "/_vexa; words=(" + words +
                                   "); CURRENT=${#words}; _vexa"});
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(sortedWords(r.out), sortedWords(c.expected)) << c.name << "\n" << r.out;
  }
}

TEST(ManPage, ReadsWithoutWarningsAndShowsEveryCommand) {
  // -z discards the formatted page and -ww turns on all warnings. A warning leaves the exit status
  // at 0, hence the separate check of the error output.
  ProgramRun groff = runProgram({"groff", "-man", "-Tutf8", "-ww", "-z", kShellFiles + "/vexa.1"});
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "") << "roff warnings";
  ProgramRun man = runProgram({"env", "MANWIDTH=100", "man", "-l", kShellFiles + "/vexa.1"});
  ASSERT_EQ(man.status, 0) << man.err;
  for (const char* part : {"vexa - convert media files", "vexa thumbnail", "--sheet COLSxROWS",
                           "vexa queue add", "--to DEST", "EXIT STATUS"}) {
    EXPECT_NE(man.out.find(part), std::string::npos) << part;
  }
}

TEST(ManPage, InstalledWithTheCompletions) {
  TempDir prefix;
  ProgramRun install = runProgram({"cmake", "--install", VEXA_TEST_BUILD_DIR, "--component",
                                   "shell", "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.err;
  for (const char* path :
       {"share/man/man1/vexa.1", "share/bash-completion/completions/vexa",
        "share/zsh/vendor-completions/_vexa", "share/fish/vendor_completions.d/vexa.fish"}) {
    EXPECT_NE(readFile(prefix.file(path)), "") << path;
  }
  // Installing drops the .bash suffix, because bash-completion finds a script by the command's
  // name.
  EXPECT_EQ(readFile(prefix.file("share/bash-completion/completions/vexa")),
            readFile(kShellFiles + "/vexa.bash"));
}

}  // namespace
}  // namespace vexa::test

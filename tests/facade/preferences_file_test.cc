// A preference file that is no small regular file holding a JSON object
// reads as no preferences, promptly and with one log line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "facade_fixture.h"

namespace vexa::test {
namespace {

// Puts something unsuitable, or nothing, at the preference file's path and checks that a lookup
// finds no value, and that storing into a FIFO fails. The log is part of the check: an unsuitable
// file must be named there once, a missing one not at all.
class PreferencesFileTest : public FacadeTest {
 protected:
  std::string path = dir.file("preferences.json");
};

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  // Counts occurrences, not lines: one log line that named the path twice would count as 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(PreferencesFileTest, AnythingButASmallJsonObjectReadsAsNoPreferences) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
      {"nested deeply",
       [](const std::string& p) {
         // The brackets balance, so the depth is the problem and not the syntax. At roughly
         // 400,000 bytes the file also stays well below the size of the next case.
         writeFile(p, "{\"x\": 1, \"deep\": " + std::string(200000, '[') +
                          std::string(200000, ']') + "}");
       }},
      {"over a megabyte",
       [](const std::string& p) { writeFile(p, "{\"x\": 1}" + std::string(1 << 21, ' ')); }},
      {"an array", [](const std::string& p) { writeFile(p, "[{\"x\": 1}]"); }},
      {"not JSON", [](const std::string& p) { writeFile(p, "{\"x\": 1"); }},
  };
  for (const Case& c : cases) {
    // The previous case may have left a folder, a FIFO or a plain file; remove_all clears each of
    // them.
    std::filesystem::remove_all(path);
    c.make(path);
    log.clear();
    // Opening a FIFO for reading can block until a writer appears, so the lookup runs on its own
    // thread and the wait for it is bounded.
    auto read = std::async(std::launch::async, [] { return getPreference("x"); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Hand a blocked reader the end of the FIFO, so the test can end.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << c.name << ": the read blocked";
    }
    EXPECT_FALSE(read.get().has_value()) << c.name;
    EXPECT_EQ(countOf(logText(), path), 1) << c.name << ": " << logText();
  }
}

TEST_F(PreferencesFileTest, AMissingFileIsNoPreferencesWithoutALogLine) {
  EXPECT_FALSE(getPreference("x").has_value());
  EXPECT_EQ(logText(), "");
}

TEST_F(PreferencesFileTest, StoringIntoAFifoFailsAndLeavesIt) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(setPreference("x", 1.0));
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // stat() does not open the FIFO, so it cannot block. The type check shows that the failed store
  // did not put a regular file in its place.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace vexa::test

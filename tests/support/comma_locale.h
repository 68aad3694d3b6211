// A host locale whose decimal point is a comma, built with localedef into a
// temporary folder and set for LC_NUMERIC while the object lives.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace vexa::test {

class CommaLocale {
 public:
  CommaLocale() {
    writeFile(dir_.file("comma.src"),
              "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\n"
              "END LC_NUMERIC\n");
    std::string build = "localedef -c -i '" + dir_.file("comma.src") + "' -f ANSI_X3.4-1968 '" +
                        dir_.file("comma") + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) == -1) return;
    setenv("LOCPATH", dir_.path().c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False when the locale could not be made here (the test should skip).
  bool active() const { return active_; }

 private:
  TempDir dir_;
  bool active_ = false;
};

}  // namespace vexa::test

// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace vexa::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `text` to `path`, replacing it.
void writeFile(const std::string& path, const std::string& text);
// The whole file, "" when it cannot be read.
std::string readFile(const std::string& path);
// Writes an executable shell script (a stand-in tool) to `path`.
void writeScript(const std::string& path, const std::string& body);

}  // namespace vexa::test

// Subtitle files beside a source that belong to it: the source's name with
// a subtitle ending (film.srt, film.vtt, film.ass, film.ssa), or with a
// language before it (film.eng.srt, film.fr.vtt).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexa::cli {

struct Sidecar {
  std::string path;
  std::string language;  // ISO 639-2 code from the name; "" when it names none
};

// The sidecars of `source`, those without a language first, then by name.
// Endings are compared without letter case; a folder that cannot be read
// has none. Reads the source's folder.
std::vector<Sidecar> findSidecars(const std::string& source);

// The subtitle files of each folder a batch takes sources from, read once
// per folder: a batch of N files in one folder would otherwise read it N
// times, N² entries in all. Files that appear in a folder after its first
// look are not seen. Thread-safety: any number of threads at once.
class SidecarIndex {
 public:
  // As findSidecars(source).
  std::vector<Sidecar> find(const std::string& source);

 private:
  // The subtitle files of one folder by name stem, in order.
  using Names = std::vector<std::pair<std::string, std::filesystem::path>>;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const Names>> folders;  // GUARDED_BY(mutex)
};

}  // namespace vexa::cli

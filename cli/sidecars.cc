#include "cli/sidecars.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "vexa/converter_interface.h"

namespace vexa::cli {
namespace {

bool subtitleEnding(std::string ending) {
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".srt" || ending == ".vtt" || ending == ".ass" || ending == ".ssa";
}

// The sidecar `name` is for a source named `stem`, with its language; none
// when it belongs to another file ("film.part2.srt" is not film.mkv's).
std::optional<Sidecar> sidecarOf(const std::string& stem, const std::filesystem::path& file) {
  if (!subtitleEnding(file.extension().string())) return std::nullopt;
  std::string name = file.stem().string();
  if (name == stem) return Sidecar{file.string(), ""};
  // The dot is part of the prefix, so for the stem "film" a file "film2.srt" fails here, while
  // "film.eng.srt" goes on with "eng" as its language text.
  if (!name.starts_with(stem + ".")) return std::nullopt;
  std::optional<std::string> language =
      ConverterInterface::languageCode(name.substr(stem.size() + 1));
  if (!language) return std::nullopt;
  return Sidecar{file.string(), *language};
}

// The folder `source` is in; "." for a name alone.
std::filesystem::path folderOf(const std::filesystem::path& source) {
  return source.has_parent_path() ? source.parent_path() : ".";
}

// The subtitle files of `folder`, sorted by stem; named with the folder
// when `withFolder`, by file name alone otherwise (as the source is).
std::vector<std::pair<std::string, std::filesystem::path>> subtitleFiles(
    const std::filesystem::path& folder, bool withFolder) {
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!subtitleEnding(entry.path().extension().string())) continue;
    std::error_code kind;
    if (!entry.is_regular_file(kind)) continue;
    std::filesystem::path file = withFolder ? entry.path() : entry.path().filename();
    files.emplace_back(file.stem().string(), file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The sidecars of the source named `stem` among `files` (sorted by stem):
// those whose stem starts with it.
std::vector<Sidecar> sidecarsAmong(
    const std::string& stem,
    const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
  std::vector<Sidecar> found;
  auto first =
      std::lower_bound(files.begin(), files.end(), stem,
                       [](const auto& file, const std::string& s) { return file.first < s; });
  for (auto it = first; it != files.end() && it->first.starts_with(stem); ++it) {
    if (std::optional<Sidecar> sidecar = sidecarOf(stem, it->second)) found.push_back(*sidecar);
  }
  std::sort(found.begin(), found.end(), [](const Sidecar& a, const Sidecar& b) {
    if (a.language.empty() != b.language.empty()) return a.language.empty();
    return a.path < b.path;
  });
  return found;
}

}  // namespace

std::vector<Sidecar> findSidecars(const std::string& source) {
  std::filesystem::path path(source);
  return sidecarsAmong(path.stem().string(), subtitleFiles(folderOf(path), path.has_parent_path()));
}

std::vector<Sidecar> SidecarIndex::find(const std::string& source) {
  std::filesystem::path path(source);
  // "a.mkv" and "./a.mkv" name their sidecars differently.
  std::string key = (path.has_parent_path() ? "in " : "alone ") + folderOf(path).string();
  std::shared_ptr<const Names> names;
  {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = folders.find(key);
    if (it != folders.end()) names = it->second;
  }
  if (!names) {
    // Read outside the lock; two threads that both read it keep one.
    auto read =
        std::make_shared<const Names>(subtitleFiles(folderOf(path), path.has_parent_path()));
    std::lock_guard<std::mutex> guard(mutex);
    names = folders.try_emplace(key, read).first->second;
  }
  return sidecarsAmong(path.stem().string(), *names);
}

}  // namespace vexa::cli

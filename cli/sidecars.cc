/*
 * Lists the folder that holds the source and keeps the regular files whose name fits it, each with
 * the language its name gives. findSidecars passes every candidate to sidecarOf, which tests the
 * ending, then the stem, then the language part, and sorts what is left.
 */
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

}  // namespace

std::vector<Sidecar> findSidecars(const std::string& source) {
  std::filesystem::path path(source);
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string stem = path.stem().string();
  std::vector<Sidecar> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code kind;
    if (!entry.is_regular_file(kind)) continue;
    // For a source given as a bare name the listing of "." yields "./film.srt"; the folder is
    // dropped so that the sidecar's path has the source's form.
    std::filesystem::path file = path.has_parent_path() ? entry.path() : entry.path().filename();
    if (std::optional<Sidecar> sidecar = sidecarOf(stem, file)) found.push_back(*sidecar);
  }
  std::sort(found.begin(), found.end(), [](const Sidecar& a, const Sidecar& b) {
    if (a.language.empty() != b.language.empty()) return a.language.empty();
    return a.path < b.path;
  });
  return found;
}

}  // namespace vexa::cli

/*
 * Gives tools a temporary folder of symbolic links, so a file can be opened under a plain name.
 * The folder lives as long as its LinkFolder object, and linkNameKeepingExtension builds names
 * that keep the file's extension.
 */
#include "media/tool_links.h"

#include <stdlib.h>

#include <filesystem>

#include "task/run_task.h"

namespace vexa {

namespace fs = std::filesystem;

LinkFolder::LinkFolder() {
  std::string base = VXRunTask::tempDirectory();
  if (base.empty()) return;
  std::string name = base + "/links-XXXXXX";
  // mkdtemp fills in the X's in place. On failure path stays empty, and link() then returns
  // nullopt.
  if (::mkdtemp(name.data())) path = name;
}

LinkFolder::~LinkFolder() {
  std::error_code ignored;
  // remove_all deletes the links themselves, not the files they point to.
  if (!path.empty()) fs::remove_all(path, ignored);
}

std::optional<std::string> LinkFolder::link(const std::string& name, const std::string& target) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  // A relative target would be resolved against the link's folder.
  std::string absolute = fs::absolute(target, error).string();
  if (error) return std::nullopt;
  std::string at = path + "/" + name;
  fs::create_symlink(absolute, at, error);
  if (error) return std::nullopt;
  return at;
}

std::optional<std::string> linkNameKeepingExtension(const std::string& stem,
                                                    const std::string& path) {
  std::string base = fs::path(path).filename().string();
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return stem;
  std::string extension = base.substr(dot + 1);
  // "a.mp3" with stem "in" gives "in.mp3"; ".mp3" and "a." are refused.
  if (dot == 0 || extension.empty() || extension.size() > 16) return std::nullopt;
  for (char c : extension) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return std::nullopt;
  }
  return stem + "." + extension;
}

}  // namespace vexa

// Links to files under names of our own, for a tool that must not, or
// cannot, be given a file's real name: mediainfo opens no path that is not
// UTF-8, and a batch's report must be split by names nobody else chose.
#pragma once

#include <optional>
#include <string>

namespace vexa {

// A private folder for a tool run's links (and files), removed with them.
class LinkFolder {
 public:
  LinkFolder();
  ~LinkFolder();
  LinkFolder(const LinkFolder&) = delete;
  LinkFolder& operator=(const LinkFolder&) = delete;

  // A link named `name` in the folder to `target`; none when the folder or
  // the link could not be made.
  std::optional<std::string> link(const std::string& name, const std::string& target);

  std::string path;  // "" when no folder could be made
};

// `stem`, with the extension of `path` when it has one, so that what a
// tool reads from a name (mediainfo's "File extension", which becomes the
// container type) stays the same; none when that extension is not plain
// letters and digits, which the link could not carry the same.
std::optional<std::string> linkNameKeepingExtension(const std::string& stem,
                                                    const std::string& path);

}  // namespace vexa

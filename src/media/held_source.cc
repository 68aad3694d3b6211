#include "vexa/held_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/tool_links.h"
#include "task/run_task.h"
#include "task/task_text.h"
#include "task/working_folder.h"

namespace vexa {

namespace {

// Where the process itself, and a tool given the descriptor at the same
// number, finds the opened file.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

HeldSource::HeldSource(std::string path, int fd, const struct stat& status)
    : path_(std::move(path)), fd_(fd), status_(status) {}

HeldSource::~HeldSource() {
  links_.reset();  // the link first: nothing may open it after the close
  ::close(fd_);
}

std::shared_ptr<const HeldSource> HeldSource::open(const std::string& path,
                                                   const HeldSourceCheck& check, std::string* why,
                                                   bool* replaced, bool link) {
  bool ignored = false;
  if (!replaced) replaced = &ignored;
  *replaced = false;
  // Non-blocking: a FIFO put in the file's place must not hang the open.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (check.refuseLink ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    *replaced = check.refuseLink && errno == ELOOP;
    *why = *replaced ? "a symbolic link, which is not followed here: name the file itself"
                     : std::strerror(errno);
    return nullptr;
  }
  // Tools get it at the same number, above their standard descriptors.
  if (fd <= 2) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) {
      *why = std::strerror(err);
      return nullptr;
    }
    fd = moved;
  }
  struct stat status;
  std::string problem;
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    problem = std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
  } else if ((check.device != 0 || check.inode != 0) &&
             (status.st_dev != check.device || status.st_ino != check.inode)) {
    *replaced = true;
    problem =
        "not the file that was checked: it was replaced since (perhaps by a link to another "
        "file), so it is not read";
  } else {
    struct stat through;
    if (::stat(descriptorPath(fd).c_str(), &through) != 0 || !sameFile(through, status)) {
      problem = "cannot hand the opened file to the tools: " + descriptorPath(fd) +
                " does not lead to it (is /proc mounted?)";
    }
  }
  if (!problem.empty()) {
    ::close(fd);
    *why = problem;
    return nullptr;
  }
  std::shared_ptr<HeldSource> held(new HeldSource(path, fd, status));
  held->toolPath_ = descriptorPath(fd);
  // A link under the file's own name, for the tools that choose a format
  // by it (raw streams, subtitles, pictures) and mediainfo's "File
  // extension"; a name mediainfo cannot open (not UTF-8) becomes "source"
  // with the extension.
  std::optional<std::string> name;
  if (link) {
    std::string own = std::filesystem::path(path).filename().string();
    bool usable = !own.empty() && own != "." && own != ".." && isValidUtf8(own);
    name = usable ? std::optional<std::string>(own) : linkNameKeepingExtension("source", path);
  }
  std::string temp = name ? VXRunTask::tempDirectory() : std::string();
  std::string unused;
  if (!temp.empty()) held->links_ = WorkingFolder::make(temp, "held-", &unused);
  if (held->links_) {
    std::error_code error;
    std::string link = held->links_->file(*name);
    std::filesystem::create_symlink(held->toolPath_, link, error);
    if (!error) held->toolPath_ = link;
  }
  return held;
}

}  // namespace vexa

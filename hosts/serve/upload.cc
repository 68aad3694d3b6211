/*
 * Takes one upload from request to finished file. The target folder, the name and the announced
 * size are checked before anything is written; then the body goes through a buffer into a hidden
 * file with a random name in the target folder, which gets its real name by a hard link once all
 * of it is written. Failures while receiving are only noted in `error` and `tooLarge`, so that the
 * hidden file is closed and unlinked in one place before the answer is chosen.
 */
#include "hosts/serve/upload.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace vexa::hosts {
namespace {

void refuse(httplib::Response& res, int status, const std::string& error) {
  res.status = status;
  res.set_content(nlohmann::ordered_json{{"error", error}}.dump(
                      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                      "\n",
                  "application/json; charset=utf-8");
}

// A leading dot is refused since it marks hidden files, the partial uploads among them; 255 bytes
// is the longest name that common Linux file systems take.
bool plainName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name.front() != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void receiveUpload(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, const ServeSettings& settings) {
  // Uploads go to the inbox only, the roots stay as their owner keeps them.
  PathGuard inbox({settings.inbox});
  std::string why;
  std::string folderName = req.has_param("folder") ? req.get_param_value("folder") : "";
  std::optional<std::string> folder = folderName.empty()
                                          ? std::optional<std::string>(settings.inbox)
                                          : inbox.resolve(folderName, why);
  // This has to stay ahead of any use of `folder`: with an empty inbox the guard's prefix would be
  // "/", which fits every absolute path.
  if (settings.inbox.empty()) return refuse(res, 403, "this server takes no uploads (no --inbox)");
  if (!folder) return refuse(res, 403, why + " (uploads go into the inbox)");
  std::string name = req.get_param_value("name");
  if (!plainName(name))
    return refuse(res, 400, "name must be a file name without '/', not starting with '.'");
  // A missing header reads as 0 and passes here; the bytes that arrive are counted again below.
  if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
      static_cast<uint64_t>(settings.maxUpload)) {
    return refuse(res, 413, "the file is larger than the upload limit (--max-upload)");
  }
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != sizeof random)
    return refuse(res, 500, "no randomness");
  std::string partial = *folder + "/.vexa-upload-";
  for (unsigned char b : random) partial += "0123456789abcdef"[b & 15];
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return refuse(res, 500, *folder + ": cannot write: " + std::strerror(errno));
  int64_t written = 0;
  int error = 0;
  bool tooLarge = false;
  auto writeOut = [&](const char* data, size_t length) {
    while (length > 0) {
      ssize_t n = ::write(fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        return false;
      }
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  };
  // The body comes in pieces of a few KiB: written a MiB at a time, it
  // costs a fifth of the system calls' time.
  constexpr size_t kWriteSize = 1 << 20;
  std::vector<char> gathered;
  gathered.reserve(kWriteSize);
  bool complete = reader([&](const char* data, size_t length) {
    written += static_cast<int64_t>(length);
    if (written > settings.maxUpload) {
      tooLarge = true;
      return false;
    }
    gathered.insert(gathered.end(), data, data + length);
    if (gathered.size() < kWriteSize) return true;
    bool ok = writeOut(gathered.data(), gathered.size());
    gathered.clear();
    return ok;
  });
  // The last piece, shorter than kWriteSize and possibly empty, is still in the buffer; a failure
  // here sets `error` like any other.
  if (complete && !tooLarge && error == 0) writeOut(gathered.data(), gathered.size());
  // Some file systems report a failed write only at close(), so its result counts too, unless an
  // earlier error is already kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  std::string final = *folder + "/" + name;
  // link() never replaces: an existing name makes it fail.
  if (complete && !tooLarge && error == 0 && ::link(partial.c_str(), final.c_str()) != 0) {
    error = errno;
  }
  ::unlink(partial.c_str());
  // An upload over the limit or a failed write also makes `complete` false, so these are told
  // first; otherwise they would be reported as an upload that ended early.
  if (tooLarge) return refuse(res, 413, "the file is larger than the upload limit (--max-upload)");
  if (error == EEXIST) return refuse(res, 409, name + " exists in the inbox: rename the file");
  if (error == ENOSPC || error == EDQUOT)
    return refuse(res, 507, "the disk is full: nothing was kept");
  if (error != 0) return refuse(res, 500, "cannot write " + final + ": " + std::strerror(error));
  if (!complete) return refuse(res, 400, "the upload ended early: nothing was kept");
  res.status = 201;
  res.set_content(nlohmann::ordered_json{{"path", final}, {"size", written}}.dump() + "\n",
                  "application/json; charset=utf-8");
}

}  // namespace vexa::hosts

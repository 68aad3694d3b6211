/*
 * Loads the server's token from its file, creating the file when there is none, and compares
 * tokens. Creation happens only when the file is missing; other open errors are reported through
 * `why`.
 */
#include "hosts/serve/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa::hosts {

std::optional<std::string> loadAccessToken(const std::string& file, std::string& why) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    unsigned char bytes[32];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      why = std::string("cannot make a token: ") + std::strerror(errno);
      return std::nullopt;
    }
    std::string token;
    // Each byte becomes two hex digits, high half first: 0x3f gives "3f", so 32 bytes give 64
    // characters.
    for (unsigned char b : bytes) {
      static const char* hex = "0123456789abcdef";
      token += hex[b >> 4];
      token += hex[b & 15];
    }
    // The mode is given at creation, so the file is at no moment readable by other users.
    int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string line = token + "\n";
    bool written =
        out >= 0 && ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // A close can report a write error that write did not, so its failure counts too.
    if (out >= 0 && ::close(out) != 0) written = false;
    if (!written) {
      why = file + ": cannot write the token: " + std::strerror(errno);
      ::unlink(file.c_str());
      return std::nullopt;
    }
    return token;
  }
  if (fd < 0) {
    why = file + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Drops the newline written above, and line ends or spaces an editor may have left.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.size() < 32) {
    why = file +
          ": the token must hold at least 32 characters (128 bits); remove the file to "
          "have a new one made";
    return std::nullopt;
  }
  return text;
}

bool sameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Gathers the differing bits of all bytes instead of returning at the first mismatch, which
  // would let the timing show its position.
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace vexa::hosts

// The preference store: a JSON object in one file, read on every look-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/diagnostics.h"
#include "task/system_error.h"
#include "vexa/preferences.h"

namespace vexa {
namespace {

std::mutex gLock;
// Protected by gLock.
std::string gFile;

std::string defaultFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/vexaconverter/preferences.json";
}

std::string currentFile() {
  std::lock_guard<std::mutex> guard(gLock);
  return gFile.empty() ? defaultFile() : gFile;
}

// Preferences are a handful of keys: a bigger or deeper file is not one.
constexpr off_t kMaxFileSize = 1 << 20;
constexpr int kMaxDepth = 32;

// The whole text of the regular file at `path`; none when it is missing
// (quietly) or anything else (with one log line). Opened without blocking,
// so a FIFO is refused instead of waited on.
std::optional<std::string> readRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      logPrintf("Preferences: %s", systemErrorText(path.c_str(), errno).c_str());
    }
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    logPrintf("Preferences: %s is not a regular file; using no preferences", path.c_str());
  } else if (info.st_size > kMaxFileSize) {
    logPrintf("Preferences: %s is larger than %lld bytes; using no preferences", path.c_str(),
              static_cast<long long>(kMaxFileSize));
  } else {
    text.emplace();
    char buffer[16384];
    ssize_t n;
    // Bounded again while reading: the file may grow after fstat.
    while (text && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || text->size() + n > static_cast<size_t>(kMaxFileSize)) {
        logPrintf("Preferences: %s cannot be read whole; using no preferences", path.c_str());
        text.reset();
      } else {
        text->append(buffer, n);
      }
    }
  }
  ::close(fd);
  return text;
}

// The file's object; an empty object when it is missing, unreadable, too
// deep or not a JSON object.
nlohmann::json readObject(const std::string& path) {
  std::optional<std::string> text = readRegularFile(path);
  if (!text) return nlohmann::json::object();
  bool tooDeep = false;
  auto depthLimit = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  nlohmann::json value = nlohmann::json::parse(*text, depthLimit, /*allow_exceptions=*/false);
  if (tooDeep || !value.is_object()) {
    logPrintf("Preferences: %s is not a JSON object%s; using no preferences", path.c_str(),
              tooDeep ? formatString(" nested at most %d deep", kMaxDepth).c_str() : "");
    return nlohmann::json::object();
  }
  return value;
}

bool writeObject(const std::string& path, const nlohmann::json& object) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::string text = object.dump(2) + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool update(const std::string& key, const nlohmann::json* value) {
  std::lock_guard<std::mutex> guard(gLock);
  std::string path = gFile.empty() ? defaultFile() : gFile;
  // Renaming over a FIFO or a device would replace what is not ours.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    logPrintf("Preferences: %s is not a regular file; nothing written", path.c_str());
    return false;
  }
  nlohmann::json object = readObject(path);
  if (value) {
    object[key] = *value;
  } else {
    if (!object.contains(key)) return true;
    object.erase(key);
  }
  return writeObject(path, object);
}

}  // namespace

void setPreferencesFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(gLock);
  gFile = path;
}

std::string preferencesFile() { return currentFile(); }

std::optional<PreferenceValue> getPreference(const std::string& key) {
  nlohmann::json object = readObject(currentFile());
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_boolean()) return PreferenceValue(it->get<bool>() ? 1.0 : 0.0);
  if (it->is_number()) return PreferenceValue(it->get<double>());
  if (it->is_string()) return PreferenceValue(it->get<std::string>());
  return std::nullopt;
}

bool getBoolPreference(const std::string& key) {
  std::optional<PreferenceValue> value = getPreference(key);
  const double* number = value ? std::get_if<double>(&*value) : nullptr;
  return number && *number != 0.0;
}

bool setPreference(const std::string& key, double value) {
  nlohmann::json json = value;
  return update(key, &json);
}

bool setPreference(const std::string& key, bool value) {
  nlohmann::json json = value;
  return update(key, &json);
}

bool setPreference(const std::string& key, const std::string& value) {
  nlohmann::json json = value;
  return update(key, &json);
}

bool setPreference(const std::string& key, const char* value) {
  return setPreference(key, std::string(value));
}

bool removePreference(const std::string& key) { return update(key, nullptr); }

}  // namespace vexa

// The preference store: a JSON object in one file, read on every look-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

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

// The file's object; an empty object when it is missing or not an object.
nlohmann::json readObject(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nlohmann::json::object();
  nlohmann::json value = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : nlohmann::json::object();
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

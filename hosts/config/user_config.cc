/*
 * Locates, reads and checks the user's settings file, then picks the value that applies.
 * readUserConfig turns each line into a Setting that carries its origin, and stops at the first
 * bad line with the reason in problem. settingInForce works on that result alone and does not
 * touch the file. Values stay text throughout, jobs included.
 */
#include "hosts/config/user_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vexa::hosts {
namespace {

// Strips "\r" as well, so a file with Windows line ends reads the same. Text of blanks only
// becomes empty.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Why `value` is not one `name` takes; none when it is.
std::optional<std::string> valueProblem(const std::string& name, const std::string& value) {
  if (value.empty()) return name + " needs a value";
  if (name == "jobs") {
    char* end = nullptr;
    long jobs = std::strtol(value.c_str(), &end, 10);
    // Trailing characters are refused ("8x" stops at the x), and a number too large for long is
    // clamped by strtol and so still fails the upper limit.
    if (*end != '\0' || jobs < 1 || jobs > 64) return "jobs takes a whole number from 1 to 64";
  }
  if (name == "existing" && value != "refuse" && value != "skip" && value != "overwrite") {
    return "existing takes refuse, skip or overwrite";
  }
  return std::nullopt;
}

// "~/x" as $HOME/x, as a shell would write it.
std::string expandedHome(const std::string& value) {
  const char* home = std::getenv("HOME");
  // Only the user's own home is expanded: "~/Videos" with HOME=/home/u becomes /home/u/Videos,
  // while "~name/x" stays as written, as does everything when HOME is unset or empty.
  if (home && *home && (value == "~" || value.starts_with("~/"))) {
    return std::string(home) + value.substr(1);
  }
  return value;
}

}  // namespace

const std::vector<std::string>& configNames() {
  // Allocated once and never destroyed, so the reference stays valid even for code that runs
  // during program exit.
  static const auto& names =
      *new const std::vector<std::string>{"output", "jobs", "existing", "quality"};
  return names;
}

std::string userConfigPath() {
  std::string base;
  // An empty variable counts as unset, here and for HOME below.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".";
  }
  return base + "/vexaconverter/config";
}

std::optional<UserConfig> readUserConfig(const std::string& path, std::string& problem) {
  UserConfig config;
  config.path = path;
  std::ifstream in(path);
  if (!in) {
    // Only a missing file counts as an empty configuration, with found left false; one that exists
    // but cannot be opened is a problem to report.
    if (errno == ENOENT) return config;
    problem = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  config.found = true;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string where = path + " line " + std::to_string(number);
    // A value holds no "#": a comment may follow it on its line.
    std::string text = trimmed(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    // Splits at the first "=", so a value may itself contain one.
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      problem = where + ": \"" + text + "\" is not NAME = VALUE";
      return std::nullopt;
    }
    std::string name = trimmed(text.substr(0, equals));
    std::string value = trimmed(text.substr(equals + 1));
    const std::vector<std::string>& names = configNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::string known;
      for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
      problem = where + ": unknown setting '" + name + "' (known: " + known + ")";
      return std::nullopt;
    }
    if (std::optional<std::string> why = valueProblem(name, value)) {
      problem = where + ": " + *why;
      return std::nullopt;
    }
    // A name set twice keeps the later line, both its value and its origin.
    config.settings[name] = {name == "output" ? expandedHome(value) : value, where};
  }
  return config;
}

Setting settingInForce(const UserConfig& config, const std::string& name,
                       const std::optional<std::string>& given, const std::string& fallback) {
  if (given) return {*given, "the command line"};
  auto found = config.settings.find(name);
  if (found != config.settings.end()) return found->second;
  return {fallback, "the default"};
}

}  // namespace vexa::hosts

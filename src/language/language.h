// Maps language names and two- and three-letter codes to ISO 639-2
// terminology codes. Built once at static construction; read-only after.
#pragma once

#include <map>
#include <string>

namespace vexa {

class Language {
 public:
  Language();
  virtual ~Language() = default;

  // The shared instance's mapping.
  static std::string mapLanguage(const std::string& text);
  // The stored value for exactly `text`, else `text` unchanged.
  std::string map(const std::string& text) const;
  // The shared instance's value for `text` (any letter case); "" when the
  // table does not hold it.
  static std::string knownCode(const std::string& text);
  size_t size() const { return table_.size(); }

 private:
  std::map<std::string, std::string> table_;
};

}  // namespace vexa

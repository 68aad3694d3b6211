#include "language/language.h"

#include "language/language_table.h"

namespace vexa {

namespace {

const Language& sharedLanguage() {
  // A function-local static: built on first use by any thread, safely, and
  // independent of the order in which other translation units start up.
  static const Language& instance = *new const Language;
  return instance;
}

// Build the table when the library is loaded rather than on the first read.
[[maybe_unused]] const Language& kLoadTimeLanguage = sharedLanguage();

}  // namespace

Language::Language() {
  for (size_t i = 0; i < kLanguageEntryCount; ++i) {
    table_[kLanguageEntries[i].key] = kLanguageEntries[i].value;
  }
}

std::string Language::mapLanguage(const std::string& text) { return sharedLanguage().map(text); }

std::string Language::knownCode(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto& table = sharedLanguage().table_;
  auto it = table.find(lower);
  return it == table.end() ? "" : it->second;
}

std::string Language::map(const std::string& text) const {
  auto it = table_.find(text);
  return it == table_.end() ? text : it->second;
}

}  // namespace vexa

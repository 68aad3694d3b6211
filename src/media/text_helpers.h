// Small text functions shared by the report parsers and the model.
#pragma once

#include <functional>
#include <string>

namespace vexa {

// Removes trailing, then leading space, tab, CR and LF.
void trim(std::string& text);
// Calls `visit` with each line of `text` (split at line feeds), trimmed;
// empty lines are left out.
void forEachTrimmedLine(const std::string& text, const std::function<void(std::string&)>& visit);
// Non-empty, digits and points only.
bool isDouble(const std::string& text);
// Non-empty, digits only.
bool isInteger(const std::string& text);
bool isLong(const std::string& text);
// One leading number (blanks skipped, optional sign); 0 when none fits.
double toDouble(const std::string& text);
int toInteger(const std::string& text);
long long toLong(const std::string& text);
// Lower-cased text after the last '.', "" without one.
std::string getContainerType(const std::string& path);
// "artist", "album", "title", "track" in any case become lower case.
std::string parseMetaName(const std::string& name);
// Equality ignoring ASCII case.
bool matchName(const std::string& a, const std::string& b);

}  // namespace vexa

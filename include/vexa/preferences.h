// The host's preference store: one per-user JSON object in a file, by
// default $XDG_CONFIG_HOME/vexaconverter/preferences.json (~/.config when
// XDG_CONFIG_HOME is unset). The engine reads "preserve.timestamps" (a
// boolean) and the values of definition parameters under the parameter's
// name; hosts write them here or edit the file.
//
// Values read as a number or a text; a JSON boolean reads as the number 1
// or 0. Any other JSON kind (array, object, null) reads as absent. Nothing
// is cached: every read looks at the file again. A file that is not a
// regular file, is larger than 1 MiB, is nested deeper than 32 levels or
// holds no JSON object reads as empty, with one log line per read; storing
// into a path that is not a regular file fails.
//
// Thread-safety: all functions may be called from any thread; writes are
// serialised within the process and replace the file atomically (a
// temporary file renamed over it).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "vexa/export.h"

namespace vexa {

using PreferenceValue = std::variant<double, std::string>;

// Uses the file at `path` from now on; "" restores the default file.
VEXA_EXPORT void setPreferencesFile(const std::string& path);
// The file in use.
VEXA_EXPORT std::string preferencesFile();

// The value under `key`, none when absent, unreadable or of another kind.
VEXA_EXPORT std::optional<PreferenceValue> getPreference(const std::string& key);
// True when the value under `key` reads as a non-zero number.
VEXA_EXPORT bool getBoolPreference(const std::string& key);

// Store a value (creating the file and its folder when needed). Return
// false when the file cannot be written.
VEXA_EXPORT bool setPreference(const std::string& key, double value);
VEXA_EXPORT bool setPreference(const std::string& key, bool value);
VEXA_EXPORT bool setPreference(const std::string& key, const std::string& value);
VEXA_EXPORT bool setPreference(const std::string& key, const char* value);
// Removes the entry; true when the file is as asked afterwards.
VEXA_EXPORT bool removePreference(const std::string& key);

}  // namespace vexa

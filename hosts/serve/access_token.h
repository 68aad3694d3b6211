// The secret a server that listens beyond loopback asks for: kept in a
// file only its owner may read, made on first use.
#pragma once

#include <optional>
#include <string>

namespace vexa::hosts {

// The token in `file`, or a new one of 256 random bits written there with
// mode 0600 when the file does not exist. None with `why` set when it cannot
// be read or made, or holds fewer than 128 bits (32 hex digits).
std::optional<std::string> loadAccessToken(const std::string& file, std::string& why);

// Compares in time independent of where the texts differ.
bool sameToken(const std::string& a, const std::string& b);

}  // namespace vexa::hosts

// The page's files, compiled into the program so that it works on a
// machine with no network and no installed data.
#pragma once

#include <string_view>

namespace vexa::hosts {

struct StaticAsset {
  std::string_view path;  // "/", "/app.js"
  std::string_view type;  // Content-Type
  std::string_view body;
};

// None for a path that is not an asset.
const StaticAsset* findAsset(std::string_view path);

}  // namespace vexa::hosts

// Completion scripts for bash, zsh and fish, written from the command tree
// (cli/command_tree.h). Destination codes are asked of `vexa destinations`
// when completed, so a host's own definition counts.
#pragma once

#include <optional>
#include <string>

#include "cli/command_tree.h"

namespace vexa::cli {

// The script for `shell` ("bash", "zsh" or "fish"); none for another.
std::optional<std::string> completionScript(const CommandEntry& program, const std::string& shell);

}  // namespace vexa::cli

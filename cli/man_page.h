// The vexa(1) manual page in roff, written from the command tree
// (cli/command_tree.h).
#pragma once

#include <string>

#include "cli/command_tree.h"

namespace vexa::cli {

std::string manPage(const CommandEntry& program, const std::string& version);

}  // namespace vexa::cli

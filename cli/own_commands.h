// The vexa program running one of its own commands in a child process,
// for the web server: the API answers what the command line answers.
#pragma once

#include <string>

#include "cli/command.h"
#include "hosts/serve/serve_settings.h"

namespace vexa::cli {

// Runs this program with the global options in `globals` and the queue at
// `queueUrl` with `queuePassword` ("" for none), both through the
// environment ($VEXA_QUEUE, $VEXA_QUEUE_PASSWORD), never on the command line.
hosts::RunCommand ownCommands(const GlobalOptions& globals, const std::string& queueUrl,
                              const std::string& queuePassword);

}  // namespace vexa::cli

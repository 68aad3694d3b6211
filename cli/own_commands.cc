#include "cli/own_commands.h"

#include <optional>
#include <vector>

#include "hosts/chunks/tool_run.h"

extern char** environ;

namespace vexa::cli {
namespace {

hosts::CommandResult runOwn(const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
  hosts::ToolRun run;
  run.argv = args;
  run.program = "/proc/self/exe";  // this program, whatever name started it
  run.environment = &env;
  run.wholeErrors = true;
  hosts::ToolResult r = hosts::runTool(run);
  if (!r.started) return {1, "", r.errors};
  return {r.status, r.output, r.errors};
}

}  // namespace

hosts::RunCommand ownCommands(const GlobalOptions& globals, const std::string& queueUrl,
                              const std::string& queuePassword) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string variable = *e;
    if (!variable.starts_with("VEXA_QUEUE=") && !variable.starts_with("VEXA_QUEUE_PASSWORD=")) {
      env.push_back(variable);
    }
  }
  if (!queueUrl.empty()) env.push_back("VEXA_QUEUE=" + queueUrl);
  // However this process was given it (a file, its environment, which it
  // emptied at start); the child takes it out of its own environment in turn.
  if (!queuePassword.empty()) env.push_back("VEXA_QUEUE_PASSWORD=" + queuePassword);
  std::vector<std::string> head = {"vexa", "-q"};
  if (!globals.definitionFile.empty())
    head.insert(head.end(), {"--definition", globals.definitionFile});
  return [env, head](const std::vector<std::string>& args) {
    std::vector<std::string> all = head;
    all.insert(all.end(), args.begin(), args.end());
    return runOwn(all, env);
  };
}

}  // namespace vexa::cli

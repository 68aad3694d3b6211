/*
 * Builds the manual page as one roff string from a tree of command entries. Names and descriptions
 * pass through an escaping step, and the helpers for options and usage lines then put font and
 * paragraph markup around the result. The order matters: escaping a text that already holds markup
 * would print the markup itself. The page joins fixed sections with generated ones, walking the
 * commands depth first, and is returned to the caller without being written anywhere.
 */
#include "cli/man_page.h"

#include <functional>
#include <vector>

namespace vexa::cli {
namespace {

// Text as roff prints it: backslashes and hyphens kept, and a line that
// would start with a control character protected.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be typeset as a different character, and an option copied from the page
      // would then not work.
      out += "\\-";
    } else if (c == '\n') {
      out += "\n";
    } else {
      out += c;
    }
  }
  // A second pass over the escaped text: a line starting with "." or "'" would be taken as a
  // request and vanish, so "\&", which prints nothing, goes before it. The start of the text
  // counts as a line start because callers often place it there.
  std::string guarded;
  bool lineStart = true;
  for (char c : out) {
    if (lineStart && (c == '.' || c == '\'')) guarded += "\\&";
    guarded += c;
    lineStart = c == '\n';
  }
  return guarded;
}

// A positional is known by its one name being the same as its value name, as with FILE. The size
// is tested first so that front() is not called on an empty list.
bool isPositional(const OptionEntry& option) {
  return option.names.size() == 1 && option.names.front() == option.valueName;
}

std::string optionHead(const OptionEntry& option) {
  if (isPositional(option)) return "\\fI" + roff(option.valueName) + "\\fR";
  std::string head;
  for (const std::string& name : option.names) {
    head += (head.empty() ? "" : ", ") + std::string("\\fB") + roff(name) + "\\fR";
  }
  if (!option.valueName.empty()) head += " \\fI" + roff(option.valueName) + "\\fR";
  return head;
}

std::string optionList(const std::vector<OptionEntry>& options) {
  std::string text;
  for (const OptionEntry& option : options) {
    // .TP takes the next line as the tag and the text after it as the indented body, so the head
    // must stay on one line.
    text += ".TP\n" + optionHead(option) + "\n" + roff(option.description);
    if (option.required) text += " (required)";
    // The remark is left out where the description already says "repeatable", and for positionals,
    // whose usage line shows "..." instead.
    if (option.repeatable && !isPositional(option) &&
        option.description.find("repeatable") == std::string::npos) {
      text += " (may be given more than once)";
    }
    text += "\n";
  }
  return text;
}

// "vexa convert FILE... --to DEST [options]"
std::string usage(const CommandEntry& command) {
  std::string text = "\\fBvexa " + roff(command.path) + "\\fR";
  for (const OptionEntry& option : command.options) {
    if (option.required) text += " " + optionHead(option);
  }
  for (const OptionEntry& positional : command.positionals) {
    // A required, repeatable FILE becomes "FILE...", and an optional, repeatable COMMAND becomes
    // "[COMMAND...]".
    std::string name =
        "\\fI" + roff(positional.names.front()) + "\\fR" + (positional.repeatable ? "..." : "");
    text += " " + (positional.required ? name : "[" + name + "]");
  }
  bool optional = false;
  for (const OptionEntry& option : command.options) optional = optional || !option.required;
  optional = optional && command.options.size() > 1;  // more than --help
  if (optional) text += " [\\fIoptions\\fR]";
  if (!command.commands.empty()) text += " \\fICOMMAND\\fR";
  return text;
}

}  // namespace

std::string manPage(const CommandEntry& program, const std::string& version) {
  std::string text = ".\\\" vexa(1), written by `vexa man` from the command line vexa parses.\n";
  text += ".TH VEXA 1 \"\" \"vexa " + roff(version) + "\" \"User Commands\"\n";
  // The program's description leads with "vexa: ".
  std::string summary = program.description;
  // Matches only at the start of the text. Left in, the prefix would make the NAME line read "vexa
  // - vexa: convert media files".
  if (summary.rfind("vexa: ", 0) == 0) summary.erase(0, 6);
  text += ".SH NAME\nvexa \\- " + roff(summary) + "\n";
  text += ".SH SYNOPSIS\n\\fBvexa\\fR [\\fIoptions\\fR] \\fICOMMAND\\fR [\\fIarguments\\fR]\n";
  text +=
      ".SH DESCRIPTION\n\\fBvexa\\fR converts media files for a destination (a device or a "
      "file type), with ffmpeg and mediainfo doing the encoding and the inspection. Each command "
      "below takes its own options after its name; the options of \\fBvexa\\fR itself go "
      "before or after the command. \\fBvexa help\\fR \\fICOMMAND\\fR prints a command's "
      "help.\n";
  text += ".SH OPTIONS\n" + optionList(program.options);
  text += ".SH COMMANDS\n";
  // A std::function rather than a plain lambda, because the body calls itself by name for nested
  // commands.
  std::function<void(const CommandEntry&)> section = [&](const CommandEntry& command) {
    text += ".SS \"" + roff("vexa " + command.path) + "\"\n" + usage(command) + "\n.PP\n" +
            roff(command.description) + "\n";
    if (!command.positionals.empty()) text += optionList(command.positionals);
    // Every command takes -h, --help: said once, among the program's options.
    std::vector<OptionEntry> options;
    for (const OptionEntry& option : command.options) {
      // Tests the last name, so it relies on --help being listed after -h and on every option
      // having at least one name.
      if (option.names.back() != "--help") options.push_back(option);
    }
    text += optionList(options);
    if (!command.examples.empty()) {
      // Between .nf and .fi lines are not refilled, so each example keeps its own line.
      text += ".PP\nExamples:\n.RS\n.nf\n";
      for (const std::string& example : command.examples) text += roff(example) + "\n";
      text += ".fi\n.RE\n";
    }
    for (const CommandEntry& sub : command.commands) section(sub);
  };
  for (const CommandEntry& command : program.commands) section(command);
  // This block is already roff and does not pass through roff(), hence the hand-escaped hyphen.
  // The numbers are literals, so a change to the exit codes has to be repeated here.
  text +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nsuccess\n"
      ".TP\n1\na conversion or thumbnail failed, or the definition cannot be used\n"
      ".TP\n2\nthe command line is wrong: the message says what is accepted\n"
      ".TP\n3\na file could not be read\n"
      ".TP\n4\nno rule of the destination matched the file\n"
      ".TP\n128 + \\fIsignal\\fR\nstopped by a signal: 130 for Ctrl\\-C, 143 for SIGTERM\n";
  text += ".SH SEE ALSO\n\\fBffmpeg\\fR(1), \\fBmediainfo\\fR(1)\n";
  return text;
}

}  // namespace vexa::cli

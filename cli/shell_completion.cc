/*
 * Turns the command tree into a completion script for one shell, chosen by name in
 * completionScript. The bash and zsh scripts share data and code: flatten walks the tree, tables
 * writes associative arrays keyed by lineOf, and kSharedFunctions looks options up through those
 * keys. Their shell code matches the words kindWord writes and takes the keys apart at blanks, so
 * a change to either format has to be made on both sides. The fish script has no such arrays; it
 * gets `complete` lines, tied to a command path where they belong to one command.
 */
#include "cli/shell_completion.h"

#include <functional>
#include <vector>

namespace vexa::cli {
namespace {

// Every command, the program first, each before its commands.
std::vector<const CommandEntry*> flatten(const CommandEntry& program) {
  // The pointers lead into the caller's tree, which has to outlive this list.
  std::vector<const CommandEntry*> all;
  // A std::function, since the lambda has to call itself. It goes depth first, so all of a
  // command's own commands come before its next sibling.
  std::function<void(const CommandEntry&)> walk = [&](const CommandEntry& command) {
    all.push_back(&command);
    for (const CommandEntry& sub : command.commands) walk(sub);
  };
  walk(program);
  return all;
}

// A value's kind as the scripts name it; "" for a flag.
std::string kindWord(const OptionEntry& entry) {
  // The `case $kind in` blocks of the bash and zsh scripts match these words. The empty word has a
  // meaning of its own: the scripts then take the option for a flag and do not skip the word after
  // it, so a kind that takes a value must never give "".
  switch (entry.kind) {
    case ValueKind::None:
      return "";
    case ValueKind::Text:
      return "text";
    case ValueKind::File:
      return "file";
    case ValueKind::Folder:
      return "dir";
    case ValueKind::Destination:
      return "dest";
    case ValueKind::Command:
      return "command";
    case ValueKind::Choice: {
      // The choices travel inside the kind itself: "fast" and "slow" give "words fast slow", and
      // the scripts strip the leading "words " and offer the rest. Blanks separate the choices, so
      // each has to be a single word.
      std::string words = "words";
      for (const std::string& choice : entry.choices) words += " " + choice;
      return words;
    }
  }
  return "text";
}

std::string singleQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes in bash and zsh, so a quote closes the string,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Direct children only; deeper commands appear under their own parent's key.
std::vector<std::string> commandNames(const CommandEntry& command) {
  std::vector<std::string> names;
  for (const CommandEntry& sub : command.commands) names.push_back(sub.name);
  return names;
}

// Each spelling counts as a name of its own, so an option with -o and --out gives two words.
std::vector<std::string> optionNames(const CommandEntry& command) {
  std::vector<std::string> names;
  for (const OptionEntry& option : command.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
  }
  return names;
}

std::string positionalKind(const CommandEntry& command) {
  // Only the first positional decides what is offered for arguments, wherever the cursor stands
  // among them. A command without positionals gives "", for which the scripts offer nothing.
  return command.positionals.empty() ? "" : kindWord(command.positionals.front());
}

// A command as its words on the command line: "vexa queue add". The
// tables are keyed by it (neither shell takes an empty key).
std::string lineOf(const CommandEntry& command) {
  // The scripts climb to the parent by cutting the last blank and what follows: "vexa queue add",
  // "vexa queue", "vexa". That works only while the words are separated by single blanks and every
  // key starts with the program.
  return command.path.empty() ? "vexa" : "vexa " + command.path;
}

// The tables both bash and zsh read: for each command path, its commands,
// its options, the kind of each option's value and of its arguments.
// `declare` is bash's and zsh's name for the same thing.
std::string tables(const CommandEntry& program, const char* declare) {
  // Four arrays are filled in one pass: three have an entry for each command, even an empty one,
  // while values has one for each spelling of an option that takes a value.
  std::string commands, options, values, positionals;
  for (const CommandEntry* command : flatten(program)) {
    std::string key = singleQuoted(lineOf(*command));
    commands += "  [" + key + "]=" + singleQuoted(joined(commandNames(*command))) + "\n";
    options += "  [" + key + "]=" + singleQuoted(joined(optionNames(*command))) + "\n";
    positionals += "  [" + key + "]=" + singleQuoted(positionalKind(*command)) + "\n";
    for (const OptionEntry& option : command->options) {
      // Flags get no entry, so a look-up that finds nothing means that no value follows.
      if (option.kind == ValueKind::None) continue;
      for (const std::string& name : option.names) {
        // The key joins command and option with a bar, as _vexa_value_kind looks it up: a --to
        // option of kind dest under "queue add" gives ['vexa queue add|--to']='dest'. The quotes
        // keep the blanks and the bar from being read as shell syntax.
        values += "  [" + singleQuoted(lineOf(*command) + "|" + name) +
                  "]=" + singleQuoted(kindWord(option)) + "\n";
      }
    }
  }
  // A std::string, because two character pointers cannot be joined with +.
  std::string d = declare;
  return d + " _vexa_commands=(\n" + commands + ")\n" + d + " _vexa_options=(\n" + options + ")\n" +
         d + " _vexa_values=(\n" + values + ")\n" + d + " _vexa_positional=(\n" + positionals +
         ")\n";
}

// The look-ups bash and zsh share: an option's value kind, and the options
// a command takes, each through the commands above it.
const char* kSharedFunctions =
    R"SH(# The kind of value option $2 takes under command $1 (or a command above
# it, whose options reach it); nothing for a flag or an unknown option.
_vexa_value_kind() {
  local p=$1
  while :; do
    if [[ -n ${_vexa_values[$p|$2]} ]]; then
      printf '%s' "${_vexa_values[$p|$2]}"
      return
    fi
    [[ $p == *' '* ]] || return
    p=${p% *}
  done
}

# The options of command $1 and of the commands above it.
_vexa_options_of() {
  local p=$1 names=${_vexa_options[$1]}
  while [[ $p == *' '* ]]; do
    p=${p% *}
    names+=" ${_vexa_options[$p]}"
  done
  printf '%s' "$names"
}
)SH";

// The script first walks the words before the cursor to find the command path, skipping option
// values so that a value spelled like a command is not taken for one. It then completes the
// previous option's value, or else option names, commands or the first positional, in that order.
// Bash splits at "=": in "vexa queue add --to=m" the previous word is "=", so the script looks one
// further back and finds --to. The -g in the declaration keeps the arrays global when the script
// is sourced inside a function.
std::string bashScript(const CommandEntry& program) {
  return "# bash completion for vexa; written by `vexa completion bash` from the command line\n"
         "# vexa parses, so it knows every command and option of that build.\n\n" +
         tables(program, "declare -gA") + "\n" + kSharedFunctions + R"SH(
# The destination codes, from the vexa being completed (and its definition).
_vexa_destinations() {
  "$1" "${@:2}" destinations 2>/dev/null | cut -f1
}

_vexa() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' cmdpath=vexa word kind i
  local -a definition=()
  # "--to=mp" reaches here as "--to" "=" "mp".
  if [[ $cur == = ]]; then cur=''; fi
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      kind=$(_vexa_value_kind "$cmdpath" "$word")
      if [[ -n $kind ]]; then
        [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
        [[ $word == --definition ]] && definition=(--definition "${COMP_WORDS[i + 1]}")
        ((i++))
      fi
    elif [[ " ${_vexa_commands[$cmdpath]} " == *" $word "* ]]; then
      cmdpath+=" $word"
    fi
  done
  ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [[ $prev == = && COMP_CWORD -gt 2 ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
  kind=''
  [[ $prev == -* ]] && kind=$(_vexa_value_kind "$cmdpath" "$prev")
  if [[ -z $kind ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_vexa_options_of "$cmdpath")" -- "$cur"))
      return
    fi
    if [[ -n ${_vexa_commands[$cmdpath]} ]]; then
      COMPREPLY=($(compgen -W "${_vexa_commands[$cmdpath]}" -- "$cur"))
      return
    fi
    kind=${_vexa_positional[$cmdpath]}
  fi
  case $kind in
    dest) COMPREPLY=($(compgen -W "$(_vexa_destinations "${COMP_WORDS[0]}" "${definition[@]}")" -- "$cur")) ;;
    file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
    dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
    command) COMPREPLY=($(compgen -W "${_vexa_commands[vexa]}" -- "$cur")) ;;
    words\ *) COMPREPLY=($(compgen -W "${kind#words }" -- "$cur")) ;;
    *) COMPREPLY=() ;;
  esac
}
complete -F _vexa vexa
)SH";
}

// "name:description" lines for zsh's _describe, colons in names escaped.
std::string describeLines(const std::vector<std::pair<std::string, std::string>>& items) {
  // _describe splits at the first unescaped colon, so a colon in a name needs the backslash while
  // one in a description may stay: "a:b" with "c: d" becomes a\:b:c: d. The script splits the text
  // at line breaks, so a description has to fit on one line.
  std::string lines;
  for (const auto& [name, description] : items) {
    std::string escaped;
    for (char c : name) escaped += c == ':' ? std::string("\\:") : std::string(1, c);
    lines += escaped + ":" + description + "\n";
  }
  return lines;
}

// Beside the shared tables zsh gets two more under the same keys, holding names with their
// descriptions. Its words array counts from 1, so the walk starts at 2, and "--to=mp" stays one
// word, which is why the option is cut out at the "=". The ending serves both ways of loading:
// autoloaded, the file runs as the completion function itself and has to call _vexa at once;
// sourced, it only registers it.
std::string zshScript(const CommandEntry& program) {
  std::string describedCommands, describedOptions;
  for (const CommandEntry* command : flatten(program)) {
    std::vector<std::pair<std::string, std::string>> commands, options;
    for (const CommandEntry& sub : command->commands)
      commands.emplace_back(sub.name, sub.description);
    for (const OptionEntry& option : command->options) {
      // Each spelling becomes its own entry with the same description.
      for (const std::string& name : option.names) options.emplace_back(name, option.description);
    }
    std::string key = singleQuoted(lineOf(*command));
    describedCommands += "  [" + key + "]=" + singleQuoted(describeLines(commands)) + "\n";
    describedOptions += "  [" + key + "]=" + singleQuoted(describeLines(options)) + "\n";
  }
  return "#compdef vexa\n"
         "# zsh completion for vexa; written by `vexa completion zsh` from the command line\n"
         "# vexa parses, so it knows every command and option of that build.\n\n" +
         tables(program, "typeset -gA") + "typeset -gA _vexa_command_lines=(\n" +
         describedCommands + ")\ntypeset -gA _vexa_option_lines=(\n" + describedOptions + ")\n\n" +
         kSharedFunctions + R"SH(
_vexa() {
  local cmdpath=vexa word kind i p
  local -a definition lines
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if [[ $word == -* ]]; then
      kind=$(_vexa_value_kind "$cmdpath" "${word%%=*}")
      if [[ -n $kind && $word != *=* ]]; then
        [[ $word == --definition ]] && definition=(--definition "${words[i + 1]}")
        ((i++))
      fi
    elif [[ " ${_vexa_commands[$cmdpath]} " == *" $word "* ]]; then
      cmdpath+=" $word"
    fi
  done
  local cur=${words[CURRENT]} prev=${words[CURRENT - 1]}
  kind=''
  ((CURRENT > 2)) && [[ $prev == -* ]] && kind=$(_vexa_value_kind "$cmdpath" "$prev")
  if [[ -z $kind ]]; then
    if [[ $cur == -* ]]; then
      p=$cmdpath
      lines=(${(f)_vexa_option_lines[$p]})
      while [[ $p == *' '* ]]; do
        p=${p% *}
        lines+=(${(f)_vexa_option_lines[$p]})
      done
      _describe -t options 'option' lines
      return
    fi
    if [[ -n ${_vexa_commands[$cmdpath]} ]]; then
      lines=(${(f)_vexa_command_lines[$cmdpath]})
      _describe -t commands 'command' lines
      return
    fi
    kind=${_vexa_positional[$cmdpath]}
  fi
  case $kind in
    dest) compadd -- ${(f)"$(${words[1]} $definition destinations 2>/dev/null | cut -f1)"} ;;
    file) _files ;;
    dir) _files -/ ;;
    command) compadd -- ${=_vexa_commands[vexa]} ;;
    words\ *) compadd -- ${=${kind#words }} ;;
  esac
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
  _vexa "$@"
else
  compdef _vexa vexa
fi
)SH";
}

// Paths in this script leave out the program's name, "queue add" instead of "vexa queue add",
// because __vexa_path collects only the words after it. The text is built in order: the helper
// functions, the program's options, then the lines for each command.
std::string fishScript(const CommandEntry& program) {
  std::string text =
      "# fish completion for vexa; written by `vexa completion fish` from the command line\n"
      "# vexa parses, so it knows every command and option of that build.\n\n"
      "# The commands below the command path $argv[1], one a line.\n"
      "function __vexa_commands_of\n"
      "    switch \"$argv[1]\"\n";
  std::vector<const CommandEntry*> all = flatten(program);
  for (const CommandEntry* command : all) {
    // A command without commands needs no case: the switch matches nothing and prints nothing, so
    // __vexa_path cannot go deeper there.
    if (command->commands.empty()) continue;
    text += "        case " + singleQuoted(command->path) + "\n            printf '%s\\n' " +
            joined(commandNames(*command)) + "\n";
  }
  text += R"SH(    end
end

# The command path the words before the cursor name: "queue add".
function __vexa_path
    set -l path ''
    for word in (commandline -opc)[2..-1]
        if contains -- $word (__vexa_commands_of "$path")
            set path (string trim -- "$path $word")
        end
    end
    echo $path
end

function __vexa_at
    test (__vexa_path) = "$argv[1]"
end

# The destination codes, from the vexa being completed (and its definition).
function __vexa_destinations
    set -l words (commandline -opc)
    set -l definition
    if set -l at (contains -i -- --definition $words)
        set definition --definition $words[(math $at + 1)]
    end
    $words[1] $definition destinations 2>/dev/null | string replace -r '\t.*' ''
end

complete -c vexa -f
)SH";
  // Where a value's completion comes from, as complete's arguments.
  auto valueArguments = [](const OptionEntry& option) -> std::string {
    // The general `complete -c vexa -f` turns file names off, so a file value needs -F to bring
    // them back. -r says that a value must follow; -x says the same and also keeps file names out.
    // Plain text therefore gets -x with no candidates.
    switch (option.kind) {
      case ValueKind::None:
        return "";
      case ValueKind::File:
        return " -r -F";
      case ValueKind::Folder:
        return " -x -a '(__fish_complete_directories)'";
      case ValueKind::Destination:
        return " -x -a '(__vexa_destinations)'";
      case ValueKind::Command:
        return " -x -a '(__vexa_commands_of \"\")'";
      case ValueKind::Choice:
        return " -x -a " + singleQuoted(joined(option.choices));
      case ValueKind::Text:
        return " -x";
    }
    return " -x";
  };
  // The condition is empty for an option offered everywhere, or a ready " -n ..." part.
  auto optionLine = [&](const std::string& condition, const OptionEntry& option) {
    std::string line = "complete -c vexa" + condition;
    for (const std::string& name : option.names) {
      // fish wants names without dashes, long ones after -l and short ones after -s: --out gives
      // "-l out" and -o gives "-s o". rfind with position 0 tests only the start of the name.
      line += name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1);
    }
    return line + valueArguments(option) + " -d " + singleQuoted(option.description) + "\n";
  };
  // The program's options reach every command.
  for (const OptionEntry& option : program.options) text += optionLine("", option);
  // `above` holds the commands from the top down to this one, without the program. It is passed by
  // value, so what one branch adds does not reach its siblings.
  std::function<void(const CommandEntry&, std::vector<const CommandEntry*>)> emit =
      [&](const CommandEntry& command, std::vector<const CommandEntry*> above) {
        // Quoted twice: the inner quotes make a path such as "queue add" one argument of
        // __vexa_at, which compares only its first, and the outer ones make the whole test one
        // argument of -n.
        std::string at = " -n " + singleQuoted("__vexa_at " + singleQuoted(command.path));
        for (const CommandEntry& sub : command.commands) {
          text += "complete -c vexa" + at + " -a " + singleQuoted(sub.name) + " -d " +
                  singleQuoted(sub.description) + "\n";
        }
        // The program is left out here, as its options were already written without a condition.
        if (!command.path.empty()) {
          above.push_back(&command);
          // __vexa_at holds for exactly one path, so a line written for "queue" does not apply at
          // "queue add". The options of each command above are therefore repeated under this
          // command's own condition.
          for (const CommandEntry* owner : above) {
            for (const OptionEntry& option : owner->options) text += optionLine(at, option);
          }
          if (!command.positionals.empty()) {
            const OptionEntry& first = command.positionals.front();
            // These lines carry no option name, so they complete plain arguments. A Text
            // positional matches none of the tests and gets no line.
            if (first.kind == ValueKind::File) text += "complete -c vexa" + at + " -F\n";
            if (first.kind == ValueKind::Folder) {
              text += "complete -c vexa" + at + " -a '(__fish_complete_directories)'\n";
            }
            if (first.kind == ValueKind::Destination) {
              text += "complete -c vexa" + at + " -a '(__vexa_destinations)'\n";
            }
            if (first.kind == ValueKind::Choice) {
              text += "complete -c vexa" + at + " -a " + singleQuoted(joined(first.choices)) + "\n";
            }
            if (first.kind == ValueKind::Command) {
              text += "complete -c vexa" + at + " -a '(__vexa_commands_of \"\")'\n";
            }
          }
        }
        // By now `above` includes this command, so its options reach the ones below it.
        for (const CommandEntry& sub : command.commands) emit(sub, above);
      };
  emit(program, {});
  return text;
}

}  // namespace

// The name has to match exactly, in lower case.
std::optional<std::string> completionScript(const CommandEntry& program, const std::string& shell) {
  if (shell == "bash") return bashScript(program);
  if (shell == "zsh") return zshScript(program);
  if (shell == "fish") return fishScript(program);
  return std::nullopt;
}

}  // namespace vexa::cli

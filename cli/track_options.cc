/*
 * Declares the options that pick and edit audio and subtitle tracks, and carries them out on the
 * facade. addTrackOptions binds them to a TrackOptions and checks their form while parsing;
 * applyTrackChoices later relies on those checks and takes the parsed values apart without testing
 * them again. A stream is known by one number, the file in the upper bits and the stream in the
 * lower 16. Audio and subtitles run through the same functions, which get a Kind naming the facade
 * methods to call.
 */
#include "cli/track_options.h"

#include <algorithm>
#include <optional>

#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/list_text.h"

namespace vexa::cli {
namespace {

// Follows the validator convention: "" accepts the text, anything else is the error shown to the
// user.
std::string languageProblem(const std::string& text) {
  if (ConverterInterface::languageCode(text)) return "";
  return text + " names no language (give a code such as eng or fr, or a name such as French)";
}

// "F:S=TEXT" split; none when the part before "=" is no stream code.
struct StreamEdit {
  int code = 0;
  std::string value;
};
std::optional<StreamEdit> parseEdit(const std::string& text) {
  // The first "=" splits, so a title may contain more: "0:1=a=b" is stream 0:1 with the title
  // "a=b". "0:1=" gives an empty value, which passes for a title.
  size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::optional<int> code = parseStreamCode(text.substr(0, equals));
  if (!code) return std::nullopt;
  return StreamEdit{*code, text.substr(equals + 1)};
}

// The lambda copies the flag, since the validator is used after this function has returned. For a
// language the value is checked as well; a title may be any text.
CLI::Validator editForm(bool language) {
  return CLI::Validator(
      [language](const std::string& text) -> std::string {
        std::optional<StreamEdit> edit = parseEdit(text);
        if (!edit) return text + ": give FILE:STREAM=" + (language ? "LANG" : "TEXT");
        return language ? languageProblem(edit->value) : "";
      },
      language ? "F:S=LANG" : "F:S=TEXT");
}

// One kind's queries and edits on the facade.
struct Kind {
  // Pointers to members let one function serve both kinds, called as (f.*kind.count)(file). The
  // constants below fill them by position, so their order has to follow the fields.
  const char* name;  // "audio", "subtitle"
  int (ConverterInterface::*count)(int file);
  std::optional<std::string> (ConverterInterface::*language)(int code);
  void (ConverterInterface::*setLanguage)(const std::string&, int);
  void (ConverterInterface::*setTitle)(const std::string&, int);
};
constexpr Kind kAudio = {"audio", &ConverterInterface::audioStreamCount,
                         &ConverterInterface::audioLanguage, &ConverterInterface::setAudioLanguage,
                         &ConverterInterface::setAudioTitle};
constexpr Kind kSubtitle = {
    "subtitle", &ConverterInterface::subtitleStreamCount, &ConverterInterface::subtitleLanguage,
    &ConverterInterface::setSubtitleLanguage, &ConverterInterface::setSubtitleTitle};

// Every stream of the kind in the job's files, as codes, in file order.
std::vector<int> streamsOf(ConverterInterface& f, const Kind& kind) {
  // Stream 2 of file 1 becomes 1 << 16 | 2, which is 65538. Both numbers count from 0.
  std::vector<int> codes;
  for (int file = 0; file < f.fileCount(); ++file) {
    for (int stream = 0; stream < (f.*kind.count)(file); ++stream)
      codes.push_back(file << 16 | stream);
  }
  return codes;
}

// Brings the stream's language to the same code form as the user's wish, so that the two can be
// compared as text. A missing or unknown language becomes "und".
std::string languageOf(ConverterInterface& f, const Kind& kind, int code) {
  std::string text = (f.*kind.language)(code).value_or("");
  return ConverterInterface::languageCode(text).value_or("und");
}

std::string codeText(int code) {
  // The reverse of the packing in streamsOf: 65538 gives "1:2", the form the user types.
  return std::to_string(code >> 16) + ":" + std::to_string(code & 0xFFFF);
}

// Edits are carried out one by one, so those before a failing one have already reached the facade
// when this returns false.
bool applyEdits(ConverterInterface& f, const Kind& kind, const std::vector<std::string>& edits,
                bool language, const std::function<void(const std::string&)>& report, int& status) {
  std::vector<int> streams = streamsOf(f, kind);
  for (const std::string& text : edits) {
    StreamEdit edit = *parseEdit(text);  // the option's check let only this form through
    // The check at parsing saw only the form; whether the stream exists, and is of this kind, can
    // be told only from the job's files.
    if (std::find(streams.begin(), streams.end(), edit.code) == streams.end()) {
      report(std::string("no ") + kind.name + " stream " + codeText(edit.code) + " to edit");
      status = ExitUsage;
      return false;
    }
    if (language) {
      (f.*kind.setLanguage)(*ConverterInterface::languageCode(edit.value), edit.code);
    } else {
      (f.*kind.setTitle)(edit.value, edit.code);
    }
  }
  return true;
}

// The streams of the kind in the wanted languages: every stream of the
// first language in file order, then of the second ...
std::vector<int> chosenStreams(ConverterInterface& f, const Kind& kind,
                               const std::vector<std::string>& wanted) {
  // With the streams 0:0 English, 0:1 French and 0:2 English, the wish "fr,eng" gives 1, 0, 2: the
  // outer loop follows the wishes, the inner one the file order.
  std::vector<int> streams = streamsOf(f, kind);
  std::vector<int> chosen;
  for (const std::string& text : wanted) {
    // Dereferenced without a test, as languageProblem has refused any text without a code.
    std::string language = *ConverterInterface::languageCode(text);
    for (int code : streams) {
      // Two wishes may mean the same language, such as "eng,English"; the search keeps a stream
      // from being chosen twice.
      if (languageOf(f, kind, code) == language &&
          std::find(chosen.begin(), chosen.end(), code) == chosen.end()) {
        chosen.push_back(code);
      }
    }
  }
  return chosen;
}

}  // namespace

// The two language lists are split at commas first, so the validator sees one language at a time.
// The parser keeps references to the fields of o, which has to live until parsing is over.
void addTrackOptions(CLI::App& command, TrackOptions& o) {
  auto language = CLI::Validator(languageProblem, "LANG");
  command
      .add_option("--audio-lang", o.audioLanguages,
                  "keep the audio tracks in these languages, in this order; the first is the "
                  "default")
      ->option_text("LANG,...")
      ->delimiter(',')
      ->check(language);
  command
      .add_option("--subtitle-lang", o.subtitleLanguages,
                  "keep the subtitles in these languages, in this order; the first is the default")
      ->option_text("LANG,...")
      ->delimiter(',')
      ->check(language);
  command.add_flag("--all-audio", o.allAudio,
                   "audio files get every audio track (that the file type holds), not the first");
  command.add_flag("--no-sidecars", o.noSidecars,
                   "leave out the subtitle files beside FILE (FILE.srt, FILE.LANG.vtt ...)");
  command.add_option("--audio-language", o.audioLanguageEdits, "set an audio stream's language")
      ->option_text("F:S=LANG")
      ->check(editForm(true));
  command.add_option("--audio-title", o.audioTitleEdits, "set an audio stream's title")
      ->option_text("F:S=TEXT")
      ->check(editForm(false));
  command.add_option("--subtitle-language", o.subtitleLanguageEdits, "set a subtitle's language")
      ->option_text("F:S=LANG")
      ->check(editForm(true));
  command.add_option("--subtitle-title", o.subtitleTitleEdits, "set a subtitle's title")
      ->option_text("F:S=TEXT")
      ->check(editForm(false));
}

// Needs no stream, unlike applyTrackChoices, which looks up the streams of the job's files.
void applyTrackSwitches(ConverterInterface& f, const TrackOptions& o) { f.setAllAudio(o.allAudio); }

// On false a message has been reported and status set. The edits are handed over before the facade
// is asked for languages to choose by.
bool applyTrackChoices(ConverterInterface& f, const TrackOptions& o,
                       const std::function<void(const std::string&)>& report, int& status) {
  // The first group that fails ends the chain, so only one problem is reported.
  if (!applyEdits(f, kAudio, o.audioLanguageEdits, true, report, status) ||
      !applyEdits(f, kAudio, o.audioTitleEdits, false, report, status) ||
      !applyEdits(f, kSubtitle, o.subtitleLanguageEdits, true, report, status) ||
      !applyEdits(f, kSubtitle, o.subtitleTitleEdits, false, report, status)) {
    return false;
  }
  // An empty list means the option was not given, and the facade's selection is left alone.
  if (!o.audioLanguages.empty()) {
    std::vector<int> chosen = chosenStreams(f, kAudio, o.audioLanguages);
    // A job without any audio is not an error; only audio in none of the wanted languages is.
    if (chosen.empty() && !streamsOf(f, kAudio).empty()) {
      // Converting without sound would lose what the user came for.
      std::vector<std::string> present;
      for (int code : streamsOf(f, kAudio)) present.push_back(languageOf(f, kAudio, code));
      report("no audio track in " + joinedList(o.audioLanguages) + " (the file has " +
             joinedList(present) + ")");
      status = ExitNoMatch;
      return false;
    }
    // The order is kept, since the first track becomes the default.
    f.setAudioSelection(chosen);
  }
  if (!o.subtitleLanguages.empty()) {
    std::vector<int> chosen = chosenStreams(f, kSubtitle, o.subtitleLanguages);
    f.setSubtitleSelection(chosen);
    // None in those languages: none at all, as asked.
    if (chosen.empty()) {
      // Each subtitle is skipped explicitly, beside the empty selection; unlike audio, this is no
      // failure.
      for (int code : streamsOf(f, kSubtitle)) f.setSkipSubtitle(code, true);
    }
  }
  return true;
}

}  // namespace vexa::cli

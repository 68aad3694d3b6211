// vexa thumbnail FILE [-o OUT] [--time T] [--width W] [--height H]
// [--sheet COLSxROWS] [--param OPTION=VALUE]...: a still image, or a contact
// sheet of evenly spaced frames.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/user_settings.h"
#include "hosts/batch/output_target.h"

namespace vexa::cli {
namespace {

// An empty string means that the option was not given; the callback relies on this to tell which
// settings to pass on.
struct ThumbnailOptions {
  std::string file, out, time, width, height, sheet;
  std::vector<std::string> params;
  bool overwrite = false, skipExisting = false;
};

void registerThumbnail(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("thumbnail", "make a still image of a video");
  // Shared, because the parser writes into these fields and the callback reads them after this
  // function has returned; the callback's copy of the pointer keeps them alive. globals and status
  // are held by reference, so the caller has to keep both until parsing is over.
  auto o = std::make_shared<ThumbnailOptions>();
  command->add_option("FILE", o->file, "the media file")->required();
  command
      ->add_option("-o", o->out,
                   "the image to write, its folder made when missing; a folder (DIR/) takes "
                   "FILE's name as .jpg (default: the settings file's output folder)")
      ->option_text("OUT");
  CLI::Option* time = command->add_option("--time", o->time, "seek position (as ffmpeg reads -ss)")
                          ->option_text("T");
  command->add_option("--width", o->width, "image width in pixels (height follows unless given)")
      ->check(CLI::Range(1, 16384))
      ->option_text("W");
  command->add_option("--height", o->height, "image height in pixels (width follows unless given)")
      ->check(CLI::Range(1, 16384))
      ->option_text("H");
  command
      ->add_option("--sheet", o->sheet,
                   "a contact sheet: COLSxROWS frames spread over the file, each with its time")
      ->excludes(time)
      ->option_text("COLSxROWS");
  command->add_option("--param", o->params, "a further ffmpeg output option, as s=320x180 or q:v=2")
      ->option_text("OPTION=VALUE");
  CLI::Option* replace =
      command->add_flag("--overwrite", o->overwrite, "replace an existing OUT (only on success)");
  command->add_flag("--skip-existing", o->skipExisting, "do nothing when OUT exists")
      ->excludes(replace);
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    // A folder, given or the settings file's, takes the image under FILE's name.
    std::string named = std::filesystem::path(o->file).stem().string() + ".jpg";
    // For clips/film.mkv the name is film.jpg. Without -o it goes into the settings' folder;
    // "stills/" gives stills/film.jpg even if that folder does not exist yet; "stills" gives the
    // same only if it is a folder already, and is otherwise the image's own name.
    if (o->out.empty()) {
      std::string folder;
      takeOutputSetting(*userSettings, folder);
      if (folder.empty()) {
        printError("thumbnail needs -o OUT, the image to write (or an output line in " +
                   userSettings->path + ")");
        status = ExitUsage;
        return;
      }
      o->out = folder + "/" + named;
    } else if (o->out.ends_with('/')) {
      o->out += named;
    } else if (std::error_code error; std::filesystem::is_directory(o->out, error)) {
      // is_directory gets an error code, so a path that cannot be looked up is treated as a file
      // name instead of throwing.
      o->out += "/" + named;
    }
    takeExistingSetting(*userSettings, o->overwrite, o->skipExisting);
    std::map<std::string, std::string> params;
    for (const std::string& param : o->params) {
      // Only the first "=" splits, so a value may contain more of them: "a=b=c" is option a with
      // value "b=c". An empty value passes, an empty name does not.
      size_t equals = param.find('=');
      if (equals == std::string::npos || equals == 0) {
        printError("--param needs OPTION=VALUE, as --param s=320x180: " + param);
        status = ExitUsage;
        return;
      }
      std::string name = param.substr(0, equals);
      // These names share the map with the dedicated options below. Taking them here would get
      // round the range checks and the rule that --sheet excludes --time.
      if (name == "time" || name == "width" || name == "height" || name == "sheet") {
        printError("--param " + name + ": give it as --" + name);
        status = ExitUsage;
        return;
      }
      // A name given twice keeps its last value.
      params[name] = param.substr(equals + 1);
    }
    for (const auto& [key, value] : {std::pair{"time", o->time},
                                     {"width", o->width},
                                     {"height", o->height},
                                     {"sheet", o->sheet}}) {
      // Options not given stay out of the map, because an empty map is what later lets the engine
      // choose for itself.
      if (!value.empty()) params[key] = value;
    }
    // The image takes OUT's name at the end, so OUT must not be the file it
    // is made from.
    struct stat source, target;
    // Device and inode are compared instead of the paths, so the source is recognized under
    // another spelling or through a link. This comes before the --overwrite test, so that switch
    // cannot allow it. If either file is missing there is nothing to clash.
    if (::stat(o->file.c_str(), &source) == 0 && ::stat(o->out.c_str(), &target) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
      printError(o->out + ": would replace the source file");
      status = ExitFailure;
      return;
    }
    struct stat existing;
    // lstat does not follow links, so a link that leads nowhere also counts as existing.
    if (!o->overwrite && ::lstat(o->out.c_str(), &existing) == 0) {
      printError(o->skipExisting ? o->out + ": skipped: it exists"
                                 : o->out + " exists (use --overwrite or --skip-existing)");
      // Skipping is what the user asked for, so it counts as success.
      status = o->skipExisting ? ExitSuccess : ExitFailure;
      return;
    }
    // The image is made in a fresh folder beside OUT and takes OUT's name
    // only when it was made: an earlier file at OUT can neither pass for
    // the new image nor be lost when making it fails.
    std::filesystem::path out(o->out);
    if (std::optional<std::string> why = hosts::makeMissingFolder(out.parent_path().string())) {
      printError(*why);
      status = ExitFailure;
      return;
    }
    // Being in OUT's own folder keeps the scratch folder on the same file system, which the rename
    // at the end needs. mkdtemp replaces the X characters in this very string, so from then on
    // scratch holds the real name.
    std::string scratch =
        (out.has_parent_path() ? out.parent_path().string() : ".") + "/.vexa-thumbnail-XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) {
      printError(o->out + ": " + std::strerror(errno));
      status = ExitFailure;
      return;
    }
    // The image keeps OUT's file name, and with it the ending.
    std::string image = scratch + "/" + out.filename().string();
    Session session;
    ConverterInterface& f = *session.facade;
    f.holdSource(session.hold);
    Completion done;
    if (params.empty()) {
      // Nothing asked: the engine chooses the tool and the time.
      f.blockingRead(o->file);
      // The read has to finish before startThumbnail, which is not given the source. Each
      // operation started on the facade is paired with one wait for its completion.
      Completion read = session.delegate->wait();
      if (read.error) {
        ::rmdir(scratch.c_str());
        printError(o->file + ": " + reasonOf(*read.error));
        status = ExitFailure;
        return;
      }
      f.startThumbnail(image);
      done = session.delegate->wait();
    } else {
      // This call takes the source itself, so no separate read comes first.
      f.generateThumbnail(o->file, image, params);
      done = session.delegate->wait();
    }
    struct stat info;
    // The order matters: only an image that exists and is not empty is renamed to OUT, replacing
    // an earlier file in one step. After a rename the unlink finds nothing; after a failure it
    // removes the remains, so that rmdir meets an empty folder either way.
    bool made = ::stat(image.c_str(), &info) == 0 && info.st_size > 0 &&
                ::rename(image.c_str(), o->out.c_str()) == 0;
    ::unlink(image.c_str());
    ::rmdir(scratch.c_str());
    // From the specific to the general: an error other than a failed thumbnail is reported with
    // its reason, then a failed one whose reason says more than the stock sentence, then a plain
    // message. An error that comes with a finished image is not reported.
    if (!made && done.error && done.error->code != kErrorThumbnailFailed) {
      printError(o->file + ": " + reasonOf(*done.error));
    } else if (!made && done.error && done.error->reason &&
               done.error->reason->rfind("Unable to create thumbnail", 0) != 0) {
      // The engine's reason why no image can be made of this file.
      printError(o->file + ": no thumbnail was made: " + *done.error->reason);
    } else if (!made) {
      printError(o->out + ": no thumbnail was made");
    }
    // The image at OUT decides the status, not the completion.
    status = made ? ExitSuccess : ExitFailure;
  });
}

// Constructed during static initialization, which is how registerThumbnail is handed over; nothing
// else here refers to it.
CommandRegistration registration(60, &registerThumbnail);

}  // namespace
}  // namespace vexa::cli

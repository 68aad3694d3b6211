/*
 * Turns a JSON request into a JobRequest, and that into command line arguments. Parsing gathers
 * its complaints in a list rather than stopping at the first, so the job may be partly filled when
 * the list is not empty; callers should use it only when the list is empty. Options are stored as
 * ready-made flags, which both argument builders copy in unchanged.
 */
#include "hosts/serve/job_request.h"

#include <regex>

namespace vexa::hosts {
namespace {

using Json = nlohmann::ordered_json;

// The page's option names and the command line's.
struct OptionName {
  const char* json;
  const char* flag;
};
constexpr OptionName kValueOptions[] = {
    {"quality", "--quality"},
    {"speed", "--speed"},
    {"max_size", "--max-size"},
    {"audio_bitrate", "--audio-bitrate"},
    {"video_bitrate", "--video-bitrate"},
    {"target_size", "--target-size"},
    {"audio_languages", "--audio-lang"},
    {"subtitle_languages", "--subtitle-lang"},
};

std::string accepted() {
  std::string names;
  for (const OptionName& o : kValueOptions)
    names += std::string(names.empty() ? "" : ", ") + o.json;
  return names + ", overwrite, params";
}

// A value as the command line would take it: a number or a short line of text.
std::optional<std::string> optionValue(const Json& value) {
  // Numbers keep their JSON spelling, so 20 becomes "20"; booleans, nulls, arrays and objects give
  // none.
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = value.dump();
  } else {
    return std::nullopt;
  }
  if (text.empty() || text.size() > 200) return std::nullopt;
  for (char c : text) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  return text;
}

}  // namespace

std::vector<std::string> parseJobRequest(const Json& body, const PathGuard& guard,
                                         JobRequest& job) {
  std::vector<std::string> problems;
  // The key is tested first because operator[] on a const object requires it to exist; a missing
  // one becomes null and fails the array test below.
  const Json& paths = body.contains("paths") ? body["paths"] : Json();
  if (!paths.is_array() || paths.empty()) {
    problems.push_back("paths must be a list of files or folders");
  } else {
    for (const Json& p : paths) {
      std::string why;
      std::optional<std::string> real =
          p.is_string() ? guard.resolve(p.get<std::string>(), why) : std::nullopt;
      if (!real) {
        problems.push_back(p.is_string() ? why : "paths must be texts");
        continue;
      }
      job.paths.push_back(*real);
    }
  }
  job.destination = body.value("destination", "");
  // The whole text must match, so a missing or empty destination is refused here.
  if (!std::regex_match(job.destination, std::regex("[A-Za-z0-9_.+-]{1,64}"))) {
    problems.push_back("destination must be a destination code (GET /api/destinations lists them)");
  }
  // An absent, null or empty folder means none was chosen and is no problem. A value that is not
  // text leaves `why` empty and gets the general message.
  if (body.contains("output_folder") && !body["output_folder"].is_null()) {
    std::string why;
    std::optional<std::string> real =
        body["output_folder"].is_string() && !body["output_folder"].get<std::string>().empty()
            ? guard.resolveNew(body["output_folder"].get<std::string>(), why)
            : std::nullopt;
    if (real) {
      job.outputFolder = *real;
    } else if (!(body["output_folder"].is_string() &&
                 body["output_folder"].get<std::string>().empty())) {
      problems.push_back(why.empty() ? "output_folder must be a folder" : why);
    }
  }
  const Json& options = body.contains("options") ? body["options"] : Json::object();
  if (!options.is_object()) {
    problems.push_back("options must be an object");
    return problems;
  }
  for (const auto& [name, value] : options.items()) {
    // A null or empty value counts as not set, so a form can send its blank fields.
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) continue;
    if (name == "params" && value.is_object()) {
      // Any parameter the destination lists (GET /api/destinations/{code}).
      for (const auto& [param, v] : value.items()) {
        std::optional<std::string> text = optionValue(v);
        // optionValue gives none for blanks as well, so they must be skipped before the check
        // below reports them.
        if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) continue;
        if (!std::regex_match(param, std::regex("[a-z0-9][a-z0-9_-]{0,63}")) || !text) {
          problems.push_back("params must map parameter names to values");
          continue;
        }
        // Name and value stay in one argument, so a value starting with a dash cannot be read as
        // another flag: {"tune": 5} under params gives "--param=tune=5".
        job.options.push_back("--param=" + param + "=" + *text);
      }
      continue;
    }
    if (name == "overwrite") {
      std::string policy = value.is_string() ? value.get<std::string>() : "";
      if (policy == "overwrite") {
        // Kept apart from the other options because matchArguments leaves these flags out.
        job.addOnly.push_back("--overwrite");
      } else if (policy == "skip") {
        job.addOnly.push_back("--skip-existing");
      } else if (policy != "refuse") {
        problems.push_back("overwrite must be refuse, overwrite or skip");
      }
      continue;
    }
    const OptionName* known = nullptr;
    for (const OptionName& o : kValueOptions) {
      if (name == o.json) known = &o;
    }
    // A `params` that is not an object also ends here, since the branch above takes objects only.
    if (!known) {
      problems.push_back("unknown option '" + name + "' (accepted: " + accepted() + ")");
      continue;
    }
    // A list repeats the flag: "audio_languages": ["en", "de"] gives "--audio-lang=en" and
    // "--audio-lang=de". An empty list adds nothing, but a blank item inside a list is a problem.
    std::vector<Json> values =
        value.is_array() ? value.get<std::vector<Json>>() : std::vector<Json>{value};
    for (const Json& v : values) {
      std::optional<std::string> text = optionValue(v);
      if (!text) {
        problems.push_back(name + " must be a number or a short text");
        break;
      }
      job.options.push_back(std::string(known->flag) + "=" + *text);
    }
  }
  return problems;
}

std::vector<std::string> queueAddArguments(const JobRequest& job) {
  std::vector<std::string> args = {"queue", "add", "--to", job.destination};
  if (!job.outputFolder.empty()) args.insert(args.end(), {"-o", job.outputFolder});
  args.insert(args.end(), job.options.begin(), job.options.end());
  args.insert(args.end(), job.addOnly.begin(), job.addOnly.end());
  // Ends the options, so that a path beginning with a dash is still taken as a path.
  args.push_back("--");
  args.insert(args.end(), job.paths.begin(), job.paths.end());
  return args;
}

std::vector<std::string> matchArguments(const JobRequest& job) {
  std::vector<std::string> args = {"match", "--to", job.destination, "--json"};
  args.insert(args.end(), job.options.begin(), job.options.end());
  args.push_back("--");
  // Only the first path is matched; with none, an empty argument keeps its place.
  args.push_back(job.paths.empty() ? "" : job.paths.front());
  return args;
}

}  // namespace vexa::hosts

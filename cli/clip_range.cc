/*
 * Turns typed clip times into seconds, checks them against the file's length and hands them to the
 * converter. clipSeconds is the one parser: the option validators call it while the command line
 * is read, and the later steps parse the stored text again. clipProblem and applyClip dereference
 * its result unchecked, so they must run on validated text only.
 */
#include "cli/clip_range.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vexa::cli {
namespace {

// A plain non-negative decimal: digits, at most one point, nothing else,
// so that "1e300", "inf", "-5" and "+5" are not times.
std::optional<double> plainNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text == ".") {
    return std::nullopt;
  }
  // Ten digits before the point are more than three hundred years.
  if (text.substr(0, text.find('.')).size() > 10) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An --end is already a position in the source; a --limit is a length, so the start is added:
// --start 1:30 with --limit 20 gives 110.
std::optional<double> endSeconds(const ClipRange& r) {
  if (!r.end.empty()) return clipSeconds(r.end);
  if (r.limit.empty()) return std::nullopt;
  return clipSeconds(r.start.empty() ? "0" : r.start).value_or(0) +
         clipSeconds(r.limit).value_or(0);
}

CLI::Validator timeForm() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        if (clipSeconds(text)) return "";
        return "not a time: " + text + " (use SECONDS, MM:SS or HH:MM:SS[.mmm], such as 90, " +
               "1:30 or 0:01:30.500)";
      },
      "TIME");
}

}  // namespace

// Folds the fields from the left, sixty to one: 1:02:03.25 goes 1, 62, 3723.25. A trailing colon
// leaves an empty field, which plainNumber refuses.
std::optional<double> clipSeconds(const std::string& text) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    fields.push_back(text.substr(from, colon - from));
  }
  fields.push_back(text.substr(from));
  if (fields.size() > 3) return std::nullopt;
  double seconds = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    bool last = i + 1 == fields.size();
    // Only the seconds take a fraction; only the first field may pass 59.
    if (!last && fields[i].find('.') != std::string::npos) return std::nullopt;
    std::optional<double> value = plainNumber(fields[i]);
    if (!value || (i > 0 && *value >= 60)) return std::nullopt;
    seconds = seconds * 60 + *value;
  }
  return seconds;
}

std::string clipTimeText(double seconds) {
  // Rounded to whole milliseconds before splitting, so a carry reaches the minutes: 59.9996
  // becomes 60000 and prints 1:00.000.
  long long millis = std::llround(seconds * 1000);
  long long whole = millis / 1000;
  char text[64];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", whole / 3600, whole / 60 % 60,
                  whole % 60, millis % 1000);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", whole / 60, whole % 60, millis % 1000);
  }
  return text;
}

void addClipOptions(CLI::App& command, ClipRange& r) {
  command
      .add_option("--start", r.start, "begin at TIME into the source (SECONDS, MM:SS, HH:MM:SS)")
      ->option_text("TIME")
      ->check(timeForm());
  auto* end = command.add_option("--end", r.end, "end at TIME of the source")
                  ->option_text("TIME")
                  ->check(timeForm());
  command.add_option("--limit", r.limit, "convert at most TIME from the start")
      ->option_text("TIME")
      ->check(timeForm())
      ->excludes(end);
  command.add_flag("--keyframe-cut", r.keyframeCut,
                   "cut a copied video at the keyframe before --start (fast, not frame-exact)");
}

// A length of 0 turns off the comparisons with the file; the limit and the order of start and end
// are still checked. A --limit that runs past the end is not refused.
std::string clipProblem(const ClipRange& r, double length) {
  std::string of = " (the file is " + clipTimeText(length) + " long)";
  double start = r.start.empty() ? 0 : *clipSeconds(r.start);
  if (!r.limit.empty() && *clipSeconds(r.limit) <= 0) return "--limit must be more than 0" + of;
  if (length > 0 && start >= length) return "--start " + r.start + " is past the end" + of;
  if (!r.end.empty()) {
    double end = *clipSeconds(r.end);
    if (end <= start) {
      return "--end " + r.end + " must come after the start (" + clipTimeText(start) + ")";
    }
    // The slack lets the length be typed as the message shows it: 9.9996 is shown as 0:10.000, and
    // --end 10 passes.
    if (length > 0 && end > length + 0.0005) return "--end " + r.end + " is past the end" + of;
  }
  return "";
}

void applyClip(ConverterInterface& f, const ClipRange& r) {
  double start = r.start.empty() ? 0 : *clipSeconds(r.start);
  f.setStart(start);
  std::optional<double> end = endSeconds(r);
  // The facade takes a length, not an end: 90 to 120 hands over 30. With neither --end nor --limit
  // it gets 0.
  f.setLimit(end ? *end - start : 0);
  f.setKeyframeCut(r.keyframeCut);
}

}  // namespace vexa::cli

// Thumbnails of the facade: through the job (one at a time in the process)
// or with host-given ffmpeg options on the caller's thread.
#include "base/diagnostics.h"
#include "facade/converter_interface_impl.h"
#include "facade/throttle.h"
#include "media/media_reader.h"

namespace vexa {

void ConverterInterfaceImpl::startThumbnail(const std::string& out) {
  // The path is captured by value because the detached thread may outlive the caller's string.
  runInBackground([out](ConverterInterfaceImpl& self) { self.thumbnail(out); });
}

void ConverterInterfaceImpl::thumbnail(const std::string& out) {
  // Held until after the delegate returns, so a slow callback also delays the next thumbnail in
  // the process.
  thumbThrottle().start();
  std::shared_ptr<VXConversion> job = conversion();
  bool ok = job && job->createThumbnail(out);
  ConverterError error{"THUMBNAIL", 1, "Unable to create thumbnail"};
  // The error lives on this stack frame, so the delegate may use the pointer only during the call.
  // Having no job counts as a failure.
  delegate->finishedThumbnailWithError(*this, ok ? nullptr : &error);
  thumbThrottle().end();
}

void ConverterInterfaceImpl::generateThumbnail(const std::string& source, const std::string& out,
                                               const std::map<std::string, std::string>& params) {
  logPrintf("generateThumbnail for: %s, to: %s", source.c_str(), out.c_str());
  auto time = params.find("time");
  // With "-ss" after "-i", ffmpeg treats it as an output option and decodes up to the time instead
  // of seeking in the input.
  std::vector<std::string> args = {
      "-i", source, "-ss", time != params.end() ? time->second : "0", "-vframes", "1"};
  std::string mapText = "{";
  std::string keysText = "(";
  for (const auto& [key, value] : params) {
    mapText += (mapText.size() > 1 ? "; " : "") + key + " = " + value;
    keysText += (keysText.size() > 1 ? ", " : "") + key;
    // "time" is already in the list. Other keys pass through as they are, so a host must include
    // the dash: "-s" with "320x240" adds those two arguments before the output path.
    if (key == "time") continue;
    args.push_back(key);
    args.push_back(value);
  }
  args.push_back(out);
  logPrintf("params: %s}", mapText.c_str());
  logPrintf("allkeys: %s)", keysText.c_str());
  for (const std::string& arg : args) logPrintf("Pushing arg %s", arg.c_str());

  std::shared_ptr<VXConversion> job = conversion();
  if (!job) {
    logLine("objects->Conversion null");
    VXMediaReader reader(cd);
    job = std::make_shared<VXConversion>(reader.readMediaInfo(source), &context, cd);
    // The new job becomes the facade's current one, so later queries describe this source.
    setConversion(job);
  } else {
    logLine("objects->Conversion NOT null");
  }
  int result = job->runffmpeg(args);
  logPrintf("result: %d", result);
  delegate->finishedThumbnailWithError(*this, nullptr);
}

}  // namespace vexa

// Thumbnails of the facade: through the job (one at a time in the process)
// or with host-given ffmpeg options on the caller's thread.
#include <sys/stat.h>

#include "base/diagnostics.h"
#include "facade/converter_interface_impl.h"
#include "facade/definition_loader.h"
#include "facade/throttle.h"
#include "media/media_reader.h"

namespace vexa {

namespace {

// A thumbnail exists once its file holds something.
bool written(const std::string& out) {
  struct stat info;
  return ::stat(out.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

void ConverterInterfaceImpl::startThumbnail(const std::string& out) {
  beginOperation();
  runInBackground([out](ConverterInterfaceImpl& self) { self.thumbnail(out); });
}

void ConverterInterfaceImpl::thumbnail(const std::string& out) {
  std::shared_ptr<VXConversion> job = conversion();
  if (!job || readFailure) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailSource,
                readFailure ? readFailure->reason.value_or("the file could not be read")
                            : "no file has been read to make a thumbnail of");
  }
  if (!thumbThrottle().start([this] { return readControl.cancelled(); })) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailCancelled,
                "the thumbnail was cancelled");
  }
  bool ran = job->createThumbnail(out, &readControl);
  if (!ran) {
    thumbThrottle().end();
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailCancelled,
                "the thumbnail was cancelled");
  }
  if (written(out)) {
    finish(DelegateMethod::kThumbnail, nullptr);
  } else {
    fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed,
         "Unable to create thumbnail: the tool wrote no image at " + out);
  }
  thumbThrottle().end();
}

void ConverterInterfaceImpl::generateThumbnail(const std::string& source, const std::string& out,
                                               const std::map<std::string, std::string>& params) {
  if (refuseInsideDelegate(DelegateMethod::kThumbnail, "THUMBNAIL", "generateThumbnail")) return;
  beginOperation();
  OperationScope scope(*this);
  scope.enter();
  logPrintf("generateThumbnail for: %s, to: %s", source.c_str(), out.c_str());
  auto time = params.find("time");
  std::vector<std::string> args = {
      "-i", source, "-ss", time != params.end() ? time->second : "0", "-vframes", "1"};
  std::string mapText = "{";
  std::string keysText = "(";
  for (const auto& [key, value] : params) {
    mapText += (mapText.size() > 1 ? "; " : "") + key + " = " + value;
    keysText += (keysText.size() > 1 ? ", " : "") + key;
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
    std::optional<ConverterError> error;
    bool admitted = false;
    VXMediaInfoPtr description = readSource(source, false, &error, &admitted);
    if (admitted) readThrottle().end();
    job = std::make_shared<VXConversion>(description, &context, cd ? cd : &processDefinition());
    setConversion(job);
    readFailure = error;
  } else {
    logLine("objects->Conversion NOT null");
  }
  if (readFailure) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailSource,
                readFailure->reason.value_or("the file could not be read"));
  }
  int result = job->runffmpeg(args);
  logPrintf("result: %d", result);
  if (result == 0 && written(out)) {
    finish(DelegateMethod::kThumbnail, nullptr);
  } else {
    fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed,
         formatString("Unable to create thumbnail: ffmpeg ended with status %d and no image at %s",
                      result, out.c_str()));
  }
}

}  // namespace vexa

// Thumbnails of the facade: through the job (one at a time in the process)
// or with host-given ffmpeg options on the caller's thread.
#include <sys/stat.h>

#include "base/diagnostics.h"
#include "conversion/thumbnail_plan.h"
#include "facade/converter_interface_impl.h"
#include "facade/definition_loader.h"
#include "facade/throttle.h"
#include "media/media_reader.h"

namespace vexa {

namespace {

// A thumbnail exists once its file holds something.
bool written(const std::string& out) {
  struct stat info;
  // A missing file and a file of zero bytes both count as not written.
  return ::stat(out.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

void ConverterInterfaceImpl::startThumbnail(const std::string& out) {
  // The operation begins on the caller's thread, before the background work is handed over. `out`
  // is captured by copy because the caller's string may be gone when the lambda runs.
  beginOperation();
  runInBackground([out](ConverterInterfaceImpl& self) { self.thumbnail(out); });
}

// Once start() has succeeded, each way out must call end() exactly once, or later thumbnails would
// wait for a slot that is never returned. The returns above start(), and the one for its failure,
// hold no slot and must not call it.
void ConverterInterfaceImpl::thumbnail(const std::string& out) {
  std::shared_ptr<VXConversion> job = conversion();
  if (!job || readFailure) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailSource,
                readFailure ? readFailure->reason.value_or("the file could not be read")
                            : "no file has been read to make a thumbnail of");
  }
  // The callback lets a wait for the slot end early when the operation is cancelled.
  if (!thumbThrottle().start([this] { return readControl.cancelled(); })) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailCancelled,
                "the thumbnail was cancelled");
  }
  std::string refusal;
  bool ran = job->createThumbnail(out, &readControl, &refusal);
  // False with a text in `refusal` is reported as a failure with that reason; false with no text
  // is reported as a cancellation.
  if (!ran) {
    thumbThrottle().end();
    if (!refusal.empty()) {
      return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed, refusal);
    }
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailCancelled,
                "the thumbnail was cancelled");
  }
  // A true result says only that the tool ran, so the outcome is judged by the file itself.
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
  // This comes before beginOperation, so that a refused call does not begin an operation.
  if (refuseInsideDelegate(DelegateMethod::kThumbnail, "THUMBNAIL", "generateThumbnail")) return;
  beginOperation();
  OperationScope scope(*this);
  scope.enter();
  logPrintf("generateThumbnail for: %s, to: %s", source.c_str(), out.c_str());
  std::string mapText = "{";
  std::string keysText = "(";
  for (const auto& [key, value] : params) {
    // The text starts with its opening bracket, so a size above 1 means an entry is already there.
    // Two parameters log as "{a = 1; b = 2}", the closing brace coming from the format string.
    mapText += (mapText.size() > 1 ? "; " : "") + key + " = " + value;
    keysText += (keysText.size() > 1 ? ", " : "") + key;
  }
  logPrintf("params: %s}", mapText.c_str());
  logPrintf("allkeys: %s)", keysText.c_str());

  std::shared_ptr<VXConversion> job = conversion();
  if (!job) {
    logLine("objects->Conversion null");
    std::optional<ConverterError> error;
    bool admitted = false;
    VXMediaInfoPtr description = readSource(source, false, &error, &admitted);
    // `admitted` tells whether the read took a slot of the read throttle; only then is there one
    // to give back.
    if (admitted) readThrottle().end();
    job = std::make_shared<VXConversion>(description, &context, cd ? cd : &processDefinition());
    // The job is stored even when the read failed, together with the error, so the check below
    // covers a read made just now as well as an earlier one.
    setConversion(job);
    readFailure = error;
  } else {
    logLine("objects->Conversion NOT null");
  }
  if (readFailure) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailSource,
                readFailure->reason.value_or("the file could not be read"));
  }
  std::string why;
  std::optional<ThumbnailRequest> request = readThumbnailRequest(params, &why);
  if (!request) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed, why);
  }
  // The plan needs the source's description: the job's when it is of the
  // source, else one read for this image alone.
  VXMediaInfoPtr media = job->sources[0];
  // The paths are compared as text. An error from this second read stays local: it fails this call
  // but leaves readFailure and the job unchanged.
  if (media->getFullPath() != source) {
    std::optional<ConverterError> error;
    bool admitted = false;
    media = readSource(source, false, &error, &admitted);
    if (admitted) readThrottle().end();
    if (error) {
      return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailSource,
                  error->reason.value_or("the file could not be read"));
    }
  }
  ThumbnailPlan plan = planThumbnail(*media, *request, out);
  if (!plan.refusal.empty()) {
    return fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed, plan.refusal);
  }
  if (!plan.notice.empty()) logLine(plan.notice);
  for (const std::string& arg : plan.args) logPrintf("Pushing arg %s", arg.c_str());
  // A description read for this image alone holds its file apart from the job.
  std::vector<int> passed;
  // When the job's own description is used, `passed` stays empty.
  if (media != job->sources[0] && media->held) passed.push_back(media->heldDescriptor());
  int result = job->runffmpeg(plan.args, passed);
  logPrintf("result: %d", result);
  // Both conditions are needed, because ffmpeg can end with status 0 without having written an
  // image.
  if (result == 0 && written(out)) {
    finish(DelegateMethod::kThumbnail, nullptr);
  } else {
    fail(DelegateMethod::kThumbnail, "THUMBNAIL", kErrorThumbnailFailed,
         formatString("Unable to create thumbnail: ffmpeg ended with status %d and no image at %s",
                      result, out.c_str()));
  }
}

}  // namespace vexa

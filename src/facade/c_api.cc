// The C API (vexa/vexa.h) over the facade: a converter is a facade and a
// delegate that hands its calls to the host's C callbacks.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "vexa/converter_interface.h"
#include "vexa/version.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

// Puts plain C functions in front of the C++ facade. Calls go down as short forwards on a
// converter handle; results come back up through the delegate, which turns each finished or
// progress notice into a host callback carrying that same handle. The delegate also keeps the code
// of the last finished call, which is where the blocking read gets its return value. Codes cross
// as plain integers, so the build stops here if one of the listed pairs differs. A handle has to
// come from vexa_converter_new and is dead after vexa_converter_free.
static_assert(VEXA_ERROR_NO_DEFINITION == kErrorNoDefinition &&
                  VEXA_ERROR_CALLED_FROM_CALLBACK == kErrorCalledFromDelegate &&
                  VEXA_ERROR_READ_PATH == kErrorReadPath &&
                  VEXA_ERROR_READ_NO_JOB == kErrorReadNoJob &&
                  VEXA_ERROR_READ_REPLACED == kErrorReadReplaced &&
                  VEXA_ERROR_MATCH_CANCELLED == kErrorMatchCancelled &&
                  VEXA_ERROR_MATCH_TARGET_SIZE == kErrorMatchTargetSize &&
                  VEXA_ERROR_CONVERSION_MOVE == kErrorConversionMove &&
                  VEXA_ERROR_ABORTED == kErrorAborted &&
                  VEXA_ERROR_THUMBNAIL_CANCELLED == kErrorThumbnailCancelled,
              "the C codes are the C++ codes");

// Returns the full length of the text without its terminator, not the number of bytes copied, so a
// result of size or more tells the caller that the text was cut. With a buffer of 5, "matroska"
// leaves "matr" plus the terminator and returns 8. A null buffer or a size of 0 writes nothing and
// just asks for the length.
size_t copyOut(const std::string& text, char* buffer, size_t size) {
  if (buffer && size > 0) {
    // The test above keeps size - 1 from wrapping round at 0. The cut counts bytes, so it can fall
    // inside a multi-byte character.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

class CallbackDelegate : public ConverterDelegate {
 public:
  explicit CallbackDelegate(const vexa_callbacks& c) : callbacks(c) {}

  void finishedReadWithError(ConverterInterface&, const ConverterError* e) override {
    finished(VEXA_EVENT_READ, e);
  }
  void finishedMatchWithError(ConverterInterface&, const ConverterError* e) override {
    finished(VEXA_EVENT_MATCH, e);
  }
  void finishedConversionWithError(ConverterInterface&, const ConverterError* e) override {
    finished(VEXA_EVENT_CONVERSION, e);
  }
  void finishedThumbnailWithError(ConverterInterface&, const ConverterError* e) override {
    finished(VEXA_EVENT_THUMBNAIL, e);
  }
  void progressed(ConverterInterface&, const ConversionProgress& p) override {
    if (callbacks.progress) {
      callbacks.progress(callbacks.user, handle, p.fraction, p.framesPerSecond, p.speed,
                         p.secondsRemaining);
    }
  }

  // A copy of the host's struct, so the struct itself may go once vexa_converter_new returns; what
  // its user pointer refers to must last as long as callbacks can come.
  const vexa_callbacks callbacks;
  // Filled in by vexa_converter_new before the facade is created, because both callbacks pass it
  // to the host.
  vexa_converter* handle = nullptr;
  int lastCode = VEXA_OK;  // of the last finished call on a blocking read

 private:
  // The code is stored before the callback is looked at, so vexa_read also works for a host that
  // set no finished callback. The reason falls back to the error's domain when the error has no
  // text of its own, and is empty on success. Its characters last only until the callback returns,
  // so a host that keeps them must copy them.
  void finished(int event, const ConverterError* e) {
    lastCode = e ? e->code : VEXA_OK;
    if (!callbacks.finished) return;
    std::string reason = e ? e->reason.value_or(e->domain) : "";
    callbacks.finished(callbacks.user, handle, event, lastCode, reason.c_str());
  }
};

}  // namespace
}  // namespace vexa

struct vexa_converter {
  // Held under its concrete type, since vexa_read takes lastCode from it after the facade call.
  std::shared_ptr<vexa::CallbackDelegate> delegate;
  std::shared_ptr<vexa::ConverterInterface> facade;
};

using vexa::ConverterInterface;

extern "C" {

const char* vexa_version(void) { return vexa::version(); }

// The texts are string literals: the caller must not free them, and they stay valid for the life
// of the library. A code not listed gets the default text, never null.
const char* vexa_code_text(int code) {
  switch (code) {
    case VEXA_OK:
      return "no error";
    case VEXA_ERROR_NO_DEFINITION:
      return "the conversion definition cannot be loaded";
    case VEXA_ERROR_CALLED_FROM_CALLBACK:
      return "a blocking call from inside a callback";
    case VEXA_ERROR_READ_PATH:
      return "the path names no readable file";
    case VEXA_ERROR_READ_TOOL:
      return "the inspection tool cannot run";
    case VEXA_ERROR_READ_NOT_MEDIA:
      return "not a media file";
    case VEXA_ERROR_READ_COPY_PROTECTED:
      return "the file is copy protected";
    case VEXA_ERROR_READ_TIMED_OUT:
      return "the read took too long";
    case VEXA_ERROR_READ_CANCELLED:
      return "the read was cancelled";
    case VEXA_ERROR_READ_NO_JOB:
      return "no main file was read";
    case VEXA_ERROR_READ_REPLACED:
      return "the file is not the one that was checked";
    case VEXA_ERROR_MATCH_NO_RULE:
      return "no rule of the destination fits";
    case VEXA_ERROR_MATCH_TRACKS:
      return "the tracks do not fit the container";
    case VEXA_ERROR_MATCH_READ_FAILED:
      return "the read before the match failed";
    case VEXA_ERROR_MATCH_NO_JOB:
      return "nothing was read";
    case VEXA_ERROR_MATCH_CANCELLED:
      return "the match was cancelled";
    case VEXA_ERROR_CONVERSION_NOT_MATCHED:
      return "no successful match before the conversion";
    case VEXA_ERROR_CONVERSION_SETUP:
      return "the conversion cannot start";
    case VEXA_ERROR_CONVERSION_TOOL:
      return "a conversion tool failed";
    case VEXA_ERROR_CONVERSION_NO_OUTPUT:
      return "no output file was written";
    case VEXA_ERROR_CONVERSION_EMPTY_OUTPUT:
      return "the output file is empty";
    case VEXA_ERROR_CONVERSION_MOVE:
      return "the output cannot take its name";
    case VEXA_ERROR_ABORTED:
      return "the conversion was cancelled";
    case VEXA_ERROR_THUMBNAIL_SOURCE:
      return "the thumbnail's source cannot be read";
    case VEXA_ERROR_THUMBNAIL_FAILED:
      return "no thumbnail was written";
    case VEXA_ERROR_THUMBNAIL_CANCELLED:
      return "the thumbnail was cancelled";
    default:
      return "unspecified error";
  }
}

// Returns null when there are no callbacks or when their size field is below this build's struct,
// so the host must set size before the call. A larger size is accepted, but only the fields known
// here are copied.
vexa_converter* vexa_converter_new(const vexa_callbacks* callbacks) {
  // Callbacks of an older, smaller layout are taken as far as they go.
  if (!callbacks || callbacks->size < sizeof(vexa_callbacks)) return nullptr;
  auto* converter = new vexa_converter;
  converter->delegate = std::make_shared<vexa::CallbackDelegate>(*callbacks);
  converter->delegate->handle = converter;
  converter->facade = ConverterInterface::create(converter->delegate);
  return converter;
}

void vexa_converter_free(vexa_converter* converter) {
  if (!converter) return;
  // Callbacks hand this very pointer to the host, so they have to stop before the memory goes.
  converter->facade->shutdown();  // no callback comes after this
  delete converter;
}

// The result travels through the delegate: the finished notice stores its code, which is picked up
// once blockingRead returns.
int vexa_read(vexa_converter* c, const char* path) {
  c->facade->blockingRead(path);
  return c->delegate->lastCode;
}

// The start calls return no code; the outcome comes through the finished callback with the event
// of that operation.
void vexa_start_read(vexa_converter* c, const char* path) { c->facade->startRead(path); }
void vexa_start_match(vexa_converter* c, const char* destination) {
  c->facade->startMatch(destination);
}
void vexa_start_conversion(vexa_converter* c, const char* folder, const char* base_name) {
  c->facade->startConversion(folder, base_name);
}
void vexa_start_thumbnail(vexa_converter* c, const char* out) { c->facade->startThumbnail(out); }
void vexa_cancel(vexa_converter* c) { c->facade->cancel(); }
int vexa_status(vexa_converter* c) { return c->facade->getStatus(); }
double vexa_progress(vexa_converter* c) { return c->facade->getProgress(); }
size_t vexa_error_string(vexa_converter* c, char* buffer, size_t size) {
  return vexa::copyOut(c->facade->errorString(), buffer, size);
}
size_t vexa_final_file(vexa_converter* c, char* buffer, size_t size) {
  return vexa::copyOut(c->facade->getFinalFile(), buffer, size);
}
double vexa_duration(vexa_converter* c) { return c->facade->getDuration(); }
int vexa_video_stream_count(vexa_converter* c) { return c->facade->videoStreamCount(); }
int vexa_audio_stream_count(vexa_converter* c) { return c->facade->audioStreamCount(); }
int vexa_subtitle_stream_count(vexa_converter* c) { return c->facade->subtitleStreamCount(); }
// Width and height are those of the first video stream, index 0; further streams are not reachable
// from here.
int vexa_video_width(vexa_converter* c) { return c->facade->videoWidth(0); }
int vexa_video_height(vexa_converter* c) { return c->facade->videoHeight(0); }
int vexa_destination_count(void) { return ConverterInterface::destinationCount(); }
size_t vexa_destination_at(int index, char* buffer, size_t size) {
  return vexa::copyOut(ConverterInterface::destinationAt(index), buffer, size);
}
// An unknown code gives an empty text and a return of 0.
size_t vexa_destination_name(const char* code, char* buffer, size_t size) {
  return vexa::copyOut(ConverterInterface::destinationNameFor(code).value_or(""), buffer, size);
}

}  // extern "C"

/* The C API of libvexaconverter: opaque converters, error codes and texts,
   and callbacks with a user pointer, so that any language can drive the
   library (C, or Python through ctypes). It wraps the C++ facade
   (vexa/converter_interface.h) and keeps its rules: one operation at a time
   per converter, callbacks on the operation's thread.

   ABI policy. Within one major version (the library's SONAME,
   libvexaconverter.so.MAJOR, symbol version VEXA_0 for major 0) a minor
   version only adds: new functions, new error codes, new event numbers. No
   function changes its signature or meaning, no code or event number is
   reused, no struct below changes its layout (vexa_callbacks may only grow
   at its end, behind a size field). A patch version changes no interface.
   Anything else takes a new major version. The C++ headers follow the same
   rule for their free functions; their classes may gain virtual functions
   in a minor version before 1.0, so C++ hosts rebuild on a minor update
   until then; C hosts never need to.

   Strings handed to the library are UTF-8 (or any bytes, for paths) and
   copied. Strings the library returns are copied into the caller's buffer
   with the snprintf convention: the return value is the full length, and
   at most size-1 bytes plus a NUL are written. */
#ifndef VEXA_VEXA_H
#define VEXA_VEXA_H

#include <stddef.h>

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes, the same numbers as vexa::ConverterErrorCode. 0: none. */
#define VEXA_OK 0
#define VEXA_ERROR_UNSPECIFIED 1
#define VEXA_ERROR_NO_DEFINITION 2
#define VEXA_ERROR_CALLED_FROM_CALLBACK 3
#define VEXA_ERROR_READ_PATH 10
#define VEXA_ERROR_READ_TOOL 11
#define VEXA_ERROR_READ_NOT_MEDIA 12
#define VEXA_ERROR_READ_COPY_PROTECTED 13
#define VEXA_ERROR_READ_TIMED_OUT 14
#define VEXA_ERROR_READ_CANCELLED 15
#define VEXA_ERROR_READ_NO_JOB 16
#define VEXA_ERROR_READ_REPLACED 17
#define VEXA_ERROR_MATCH_NO_RULE 20
#define VEXA_ERROR_MATCH_TRACKS 21
#define VEXA_ERROR_MATCH_READ_FAILED 22
#define VEXA_ERROR_MATCH_NO_JOB 23
#define VEXA_ERROR_MATCH_CANCELLED 24
#define VEXA_ERROR_MATCH_TARGET_SIZE 25
#define VEXA_ERROR_CONVERSION_NOT_MATCHED 30
#define VEXA_ERROR_CONVERSION_SETUP 31
#define VEXA_ERROR_CONVERSION_TOOL 32
#define VEXA_ERROR_CONVERSION_NO_OUTPUT 33
#define VEXA_ERROR_CONVERSION_EMPTY_OUTPUT 34
#define VEXA_ERROR_CONVERSION_MOVE 35
#define VEXA_ERROR_ABORTED 40
#define VEXA_ERROR_THUMBNAIL_SOURCE 50
#define VEXA_ERROR_THUMBNAIL_FAILED 51
#define VEXA_ERROR_THUMBNAIL_CANCELLED 52

/* What ended, in a finished callback. */
#define VEXA_EVENT_READ 1
#define VEXA_EVENT_MATCH 2
#define VEXA_EVENT_CONVERSION 3
#define VEXA_EVENT_THUMBNAIL 4

typedef struct vexa_converter vexa_converter;

/* An operation has ended: `code` is VEXA_OK or an error code, `reason` the
   text a user can read ("" on success), valid during the call. */
typedef void (*vexa_finished_fn)(void* user, vexa_converter* converter, int event, int code,
                                 const char* reason);
/* A conversion moved on (at most a few calls a second): 0..1 of it, frames
   and media seconds per second, estimated seconds left (0: unknown). */
typedef void (*vexa_progress_fn)(void* user, vexa_converter* converter, double fraction,
                                 double frames_per_second, double speed, double seconds_left);

typedef struct vexa_callbacks {
  size_t size;               /* sizeof(vexa_callbacks) */
  vexa_finished_fn finished; /* may be NULL */
  vexa_progress_fn progress; /* may be NULL */
  void* user;
} vexa_callbacks;

/* "MAJOR.MINOR.PATCH" of the running library. */
VEXA_EXPORT const char* vexa_version(void);
/* A short fixed text naming an error code ("no such file or folder" ...). */
VEXA_EXPORT const char* vexa_code_text(int code);

/* A new converter; NULL when `callbacks` is NULL or too small. Free it with
   vexa_converter_free, which cancels what it runs, waits for its tools and
   callbacks, and removes partial outputs. Never from inside its callback. */
VEXA_EXPORT vexa_converter* vexa_converter_new(const vexa_callbacks* callbacks);
VEXA_EXPORT void vexa_converter_free(vexa_converter* converter);

/* Reads `path` on the caller's thread (the finished callback has run when
   it returns); returns its code. */
VEXA_EXPORT int vexa_read(vexa_converter* converter, const char* path);
/* The same in the background. */
VEXA_EXPORT void vexa_start_read(vexa_converter* converter, const char* path);
/* Matches the read file against `destination` in the background. */
VEXA_EXPORT void vexa_start_match(vexa_converter* converter, const char* destination);
/* Converts the matched file into folder/base_name.EXT in the background. */
VEXA_EXPORT void vexa_start_conversion(vexa_converter* converter, const char* folder,
                                       const char* base_name);
/* A still image of the read file at `out`, in the background. */
VEXA_EXPORT void vexa_start_thumbnail(vexa_converter* converter, const char* out);
/* Stops whatever the converter does; any thread. */
VEXA_EXPORT void vexa_cancel(vexa_converter* converter);

/* 0 idle, 1 reading, 2 read, 3 matching, 4 matched, 5 converting, 6 done. */
VEXA_EXPORT int vexa_status(vexa_converter* converter);
/* 0..1 of the running conversion, 1 after a successful one. */
VEXA_EXPORT double vexa_progress(vexa_converter* converter);
/* The last failure's reason until the next operation ("" for none). */
VEXA_EXPORT size_t vexa_error_string(vexa_converter* converter, char* buffer, size_t size);
/* The path the finished output has. */
VEXA_EXPORT size_t vexa_final_file(vexa_converter* converter, char* buffer, size_t size);

/* Queries of the read file (0 without one). */
VEXA_EXPORT double vexa_duration(vexa_converter* converter);
VEXA_EXPORT int vexa_video_stream_count(vexa_converter* converter);
VEXA_EXPORT int vexa_audio_stream_count(vexa_converter* converter);
VEXA_EXPORT int vexa_subtitle_stream_count(vexa_converter* converter);
/* Of the first video stream of the main file. */
VEXA_EXPORT int vexa_video_width(vexa_converter* converter);
VEXA_EXPORT int vexa_video_height(vexa_converter* converter);

/* The destinations of the conversion definition. */
VEXA_EXPORT int vexa_destination_count(void);
VEXA_EXPORT size_t vexa_destination_at(int index, char* buffer, size_t size);
VEXA_EXPORT size_t vexa_destination_name(const char* code, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VEXA_H */

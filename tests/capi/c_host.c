/* A host of the C API written in C: a failed read and its reason, queries,
   the destinations, then a match and a conversion of the clip named on the
   command line into the folder named after it, with progress. Exits 0 when
   all went as the header promises; else prints what did not. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "vexa/vexa.h"

/* Guards what the callbacks write, since they may run on another thread than main(). */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
/* Never reset, so waitFor() takes a running total and not a number of new events. */
static int ended; /* events seen */
static int lastEvent, lastCode;
static char lastReason[1024];
static int progressCalls;
static double lastFraction;
static int failures;

/* Copies the reason, so nothing depends on the caller's string after the return. The details are
   stored before the broadcast under the same lock, so a woken waiter sees them complete. */
static void finished(void* user, vexa_converter* c, int event, int code, const char* reason) {
  (void)c;
  pthread_mutex_lock(&lock);
  ++*(int*)user;
  lastEvent = event;
  lastCode = code;
  snprintf(lastReason, sizeof lastReason, "%s", reason);
  ++ended;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

static void progressed(void* user, vexa_converter* c, double fraction, double fps, double speed,
                       double left) {
  (void)user, (void)c, (void)fps, (void)speed, (void)left;
  pthread_mutex_lock(&lock);
  ++progressCalls;
  /* Progress may repeat a value but must neither fall nor pass 1.0. */
  if (fraction < lastFraction || fraction > 1.0) ++failures;
  lastFraction = fraction;
  pthread_mutex_unlock(&lock);
}

/* Returns at once if the events have already come; the loop also covers spurious wakeups. */
static void waitFor(int count) {
  pthread_mutex_lock(&lock);
  while (ended < count) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
}

/* Counts a failure and carries on, so one run reports every broken promise. The do/while makes the
   macro a single statement. */
#define EXPECT(condition)                                             \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* clip = argv[1];
  const char* folder = argv[2];
  int calls = 0;
  /* calls is handed back as the user pointer, so it must live until the converter is freed. */
  vexa_callbacks callbacks = {sizeof callbacks, finished, progressed, &calls};
  vexa_converter* c = vexa_converter_new(&callbacks);
  EXPECT(c != NULL);
  EXPECT(strlen(vexa_version()) > 0);

  char text[1024];
  char missing[1024];
  snprintf(missing, sizeof missing, "%s/missing.mp4", folder);
  EXPECT(vexa_read(c, missing) == VEXA_ERROR_READ_PATH);
  /* Read without waiting: the callback for a read has run by the time vexa_read() returns. */
  EXPECT(lastEvent == VEXA_EVENT_READ && lastCode == VEXA_ERROR_READ_PATH);
  EXPECT(strstr(lastReason, "No such file") != NULL);
  EXPECT(vexa_error_string(c, text, sizeof text) == strlen(lastReason));
  EXPECT(strcmp(text, lastReason) == 0);
  EXPECT(strcmp(vexa_code_text(VEXA_ERROR_READ_PATH), "unspecified error") != 0);

  EXPECT(vexa_read(c, clip) == VEXA_OK);
  /* The clip given must have one video and one audio stream, measure 320x240 and last over 1.5 s. */
  EXPECT(vexa_video_stream_count(c) == 1 && vexa_audio_stream_count(c) == 1);
  EXPECT(vexa_video_width(c) == 320 && vexa_video_height(c) == 240);
  EXPECT(vexa_duration(c) > 1.5);
  EXPECT(vexa_destination_count() > 0);
  EXPECT(vexa_destination_at(0, text, sizeof text) > 0);
  EXPECT(vexa_destination_name("mkv", text, sizeof text) > 0);
  /* A small buffer gets the start and the full length. */
  char small[3];
  /* Three bytes hold two characters and the terminator, while the result still tells the full
     length. */
  EXPECT(vexa_destination_at(0, small, sizeof small) >= strlen(small) && strlen(small) <= 2);

  vexa_start_match(c, "mkv");
  /* The failed read was event 1, the good read 2, so the match is 3 and the conversion 4. */
  waitFor(3);
  EXPECT(lastEvent == VEXA_EVENT_MATCH && lastCode == VEXA_OK);
  vexa_start_conversion(c, folder, "film");
  waitFor(4);
  EXPECT(lastEvent == VEXA_EVENT_CONVERSION && lastCode == VEXA_OK);
  EXPECT(vexa_status(c) == 6);
  EXPECT(vexa_progress(c) == 1.0);
  vexa_final_file(c, text, sizeof text);
  struct stat info;
  EXPECT(stat(text, &info) == 0 && info.st_size > 0);
  /* Four events through the user pointer: two reads, the match and the conversion, with none
     delivered twice. */
  EXPECT(calls == 4);
  vexa_converter_free(c);
  pthread_mutex_lock(&lock);
  EXPECT(progressCalls > 0);
  pthread_mutex_unlock(&lock);
  return failures == 0 ? 0 : 1;
}

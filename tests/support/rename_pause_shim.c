/* Preloaded into a worker by a test to hold it in the narrow windows of
 * its final step. It stops the renameat2 onto a name that does not start
 * with a dot (the final name, never a hidden working one), says so by
 * creating VEXA_PAUSE_RENAME_SIGNAL + ".paused", and then
 *   VEXA_PAUSE_RENAME=before: waits for VEXA_PAUSE_RENAME_SIGNAL + ".go",
 *     then renames;
 *   VEXA_PAUSE_RENAME=after: renames, then waits to be killed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);

static void touch(const char* prefix, const char* suffix) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", prefix, suffix);
  int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

static int exists(const char* prefix, const char* suffix) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", prefix, suffix);
  return access(path, F_OK) == 0;
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  renameat2_fn real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  const char* mode = getenv("VEXA_PAUSE_RENAME");
  const char* signal = getenv("VEXA_PAUSE_RENAME_SIGNAL");
  const char* slash = strrchr(newpath, '/');
  const char* name = slash ? slash + 1 : newpath;
  if (!mode || !signal || name[0] == '.') return real(olddirfd, oldpath, newdirfd, newpath, flags);
  if (strcmp(mode, "before") == 0) {
    touch(signal, ".paused");
    struct timespec tick = {0, 20 * 1000000L};
    while (!exists(signal, ".go")) nanosleep(&tick, NULL);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
  }
  int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
  if (result == 0) {
    touch(signal, ".paused");
    for (;;) pause();
  }
  return result;
}

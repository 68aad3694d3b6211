// Turns SIGTERM, SIGINT and SIGHUP into a readable file descriptor, so a
// tool waiting on its ffmpeg child can notice a stop request in its poll loop.
#pragma once

namespace vexa::tools {

// Installs the handlers and ignores SIGPIPE (a reader of our progress that
// went away must not kill us before we have stopped our child). Call once,
// before starting any child.
void installTerminationHandlers();

// Readable once a stop signal has arrived; -1 before installTerminationHandlers.
int terminationFd();

// The first stop signal received, 0 when none.
int terminationSignal();

}  // namespace vexa::tools

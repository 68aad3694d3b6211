// The queue's variables, VEXA_QUEUE (the URL, perhaps with a password) and
// VEXA_QUEUE_PASSWORD, taken out of the environment at start-up so that no
// tool a conversion starts (ffmpeg, mediainfo, a helper encoder) inherits
// them, and kept here for the queue's opener.
#pragma once

#include <optional>
#include <string>

namespace vexa::hosts {

// Takes both variables out of the environment, their text in the
// process's own environment block overwritten (so /proc/PID/environ no
// longer shows it), and keeps their values. Call once, before any thread
// or tool starts.
void takeQueueEnvironment();

// The values kept (or, before takeQueueEnvironment, the environment's).
std::optional<std::string> queueUrlFromEnvironment();
std::optional<std::string> queuePasswordFromEnvironment();

}  // namespace vexa::hosts

// What the tests of films in chunks share: a short film with all a film
// brings, and the looks at a joined file that tell whether it holds every
// frame exactly once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexa::test {

// A film of `seconds` at frame rate `rate` ("25", "24000/1001") in `dir`:
// 320x240 H.264 with a keyframe every 48 frames, AAC, a text subtitle and
// a title. "" when ffmpeg could not make it.
std::string makeFilm(const TempDir& dir, const std::string& name, const std::string& rate,
                     int seconds);

// The lines of `text` that are not empty.
std::vector<std::string> linesOf(const std::string& text);

// The time stamps of the decoded frames of a file's first stream of `kind`.
std::vector<std::string> frameTimes(const std::string& path, const std::string& kind);

// The lowest per-frame PSNR of `path`'s video against `source`'s, frame n
// against frame n: a frame lost or doubled shifts every later one, and
// neighbouring frames of these films differ far more than an encode does.
double lowestFramePsnr(const std::string& path, const std::string& source, const TempDir& dir);

// Names in `folder`, hidden ones included, sorted.
std::vector<std::string> entriesOf(const std::string& folder);

// The pid of a running process whose command line holds `text` and `more`;
// -1 when none.
pid_t processWith(const std::string& text, const std::string& more);

}  // namespace vexa::test

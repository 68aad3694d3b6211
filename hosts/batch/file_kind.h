// What a file found in a folder is, decided from its name and its first
// bytes before any reader looks at it: a walk over a folder of thousands of
// text files or images must not start a media reader for each of them.
#pragma once

#include <string>

namespace vexa::hosts {

enum class FileKind {
  Media,      // a media container by its extension or its first bytes: converted, and
              // a failure when it cannot be read
  Companion,  // belongs beside the media files: subtitles, images, .nfo, .txt, .cue
  NotMedia,   // no reader takes it (text, an empty file): skipped unread
  Unknown,    // neither tells: a reader must look
};

// Reads at most the first few hundred bytes of `path`, and only when its
// extension does not decide. A file that cannot be opened is Unknown, so
// the reader says why.
FileKind classifyFile(const std::string& path);

// The kind from the extension alone (letter case ignored); Unknown when it
// does not decide.
FileKind kindOfExtension(const std::string& path);

// The kind from the first bytes of a file (`size` of them, as many as the
// file has up to a few hundred).
FileKind kindOfContent(const unsigned char* bytes, size_t size);

}  // namespace vexa::hosts

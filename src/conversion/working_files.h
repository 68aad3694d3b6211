// The working files of a conversion: their names, the named pipe between an
// ffmpeg writer and an encoder, and the release of a tool blocked opening
// that pipe.
#pragma once

#include <string>

namespace vexa {

// The working files of the piped and intermediate paths, inside the
// private working folder of one conversion (task/working_folder.h).
inline constexpr char kPipeName[] = "VexaWorkingFile.wav";
inline constexpr char kMovieName[] = "VexaWorkingFile.mov";

// The working file a cover picture of type `mime` is taken out into, for a
// container that holds it as an attached file: "VexaWorkingFile.jpg" for
// image/jpeg, ".png" for image/png, "" for any other type.
std::string coverWorkingName(const std::string& mime);
// The working name of the metadata file that carries a cover comment.
inline constexpr char kCoverCommentName[] = "VexaWorkingFile.ffmeta";
// The name the attached cover carries in the output ("cover.jpg"), which
// players look for; "" for a type without a working name.
std::string coverAttachmentName(const std::string& mime);

// Removes whatever is at path, then makes a named pipe there that only its
// owner may read and write. "" on success, otherwise why not.
std::string makeNamedPipe(const std::string& path);

// A tool blocked opening the pipe at path waits for the other end. Opening
// that other end without blocking and closing it at once lets the open
// return: a writer then sees a broken pipe, a reader the end of its input.
// Does nothing when nobody waits.
void releaseBlockedWriter(const std::string& pipePath);
void releaseBlockedReader(const std::string& pipePath);

}  // namespace vexa

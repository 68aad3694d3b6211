// Where a conversion writes and where its result ends up.
//
// The final name is `location`/`base`.`ext`, or `base`-1 when that path is
// the source file itself, by any spelling (the same file reached through
// "./", a symbolic link or a hard link counts). The encoder never writes
// under the final name: when it would, it writes a partial file beside it
// ("name.vexa-partial-XXXXXX.ext", same folder and extension so the encoder
// picks the same format), which is renamed onto the final name only on
// success.
#pragma once

#include <string>

namespace vexa {

// `folder`/`name`, without doubling a slash that ends `folder`.
std::string joinPath(const std::string& folder, const std::string& name);

// True when both paths name the same existing file (device and inode), or
// are the same text.
bool sameFile(const std::string& a, const std::string& b);

// `base`, or `base` + "-1" when `location`/`base`.`ext` is `source`.
std::string outputBaseName(const std::string& location, const std::string& base,
                           const std::string& ext, const std::string& source);

// Moves `from` onto `to`, replacing what is there unless `replace` is false
// (then an existing `to` fails it with EEXIST); copies through a partial
// output beside `to` when the two are on different file systems. True on
// success; `to` is untouched on failure.
bool moveFile(const std::string& from, const std::string& to, bool replace);

// A new, empty, owner-only folder inside `temp` for one conversion's
// temporary files, so that two conversions of files of the same name never
// share a path. "" when it cannot be made.
std::string makeConversionFolder(const std::string& temp);

// Creates an owner-only (0600) named pipe at `path`, replacing any file
// there. True on success.
bool createNamedPipe(const std::string& path);

}  // namespace vexa

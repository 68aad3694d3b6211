// Which failures of a job a retry cannot change. The worker fails such a
// job at once with its reason, instead of spending its attempts on it.
#pragma once

namespace vexa::hosts {

// True when a failure with the library's ConverterErrorCode `code` comes
// from the job itself (media no reader understands, a file no rule of the
// destination takes, a size that cannot be met) and so repeats on every
// try. False for what may pass on another try or another worker: a tool
// that crashed or timed out, a disk that was full, a cancel, a file that
// could not be opened, and every code this worker does not know.
bool failsEveryTime(int code);

}  // namespace vexa::hosts

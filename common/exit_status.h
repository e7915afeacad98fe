// The statuses the tools end with, one set for all three. A signal's end
// is the shell's 128+signal, which the signal itself gives.
#pragma once

namespace kvt {

inline constexpr int status_done = 0;
// Something failed, and the message said what: for kvtgen and kvtview
// every failure, the missing file name included; for kvtconv a file that
// could not be read, converted or written.
inline constexpr int status_failed = 1;
// kvtconv's command line is wrong (kvtgen and kvtview, whose only argument
// is the name, end with status_failed and their usage text without it).
inline constexpr int status_usage = 2;

}  // namespace kvt

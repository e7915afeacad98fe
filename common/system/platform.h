// The one place that says what the code takes from a system beyond POSIX
// and what it does without it. Each KVT_HAVE_* is 1 where the build found
// the feature (cmake/platform.cmake) and 0 where it did not, or where the
// build was asked for the portable fallbacks (KVT_PORTABLE_FALLBACKS).
//
//   KVT_HAVE_O_PATH         the kind of a name learnt without opening it;
//                           else from stat, which opens nothing either
//   KVT_HAVE_O_TMPFILE      the new font written into a file without a name,
//                           named only just before the rename; else a named
//                           temporary file from the start
//   KVT_HAVE_AT_EMPTY_PATH  an unnamed file linked through its descriptor
//                           where /proc is missing
//   KVT_HAVE_GETRANDOM      the temporary file's random suffix; else one
//                           made from the process and the clock
//   KVT_HAVE_PIPE2          the wake-up pipe made close-on-exec and
//                           non-blocking at once; else pipe and fcntl
//   KVT_HAVE__FORK          the writer that takes over the way out from a
//                           signal handler started with _Fork, which is
//                           safe there; else with fork
//   KVT_HAVE_ST_MTIM        the file times with nanoseconds as st_mtim and
//   KVT_HAVE_ST_MTIMESPEC   st_ctim, or as st_mtimespec and st_ctimespec
//                           (the BSDs, macOS); else seconds only
//                           (files/file_times.h)
//   KVT_HAVE_SIGSTKFLT, KVT_HAVE_SIGPWR, KVT_HAVE_SIGRTMIN
//                           signals that end a process only where the
//                           system has them
//   KVT_HAVE_LINUX_CONSOLE  the viewer's Linux console back end (framebuffer
//                           pixels, the console's own font, its text given
//                           back); else a viewer of terminals only
//   KVT_HAVE_X86_CPU_FEATURES  the C library's record of the processor's
//                           features (<sys/platform/x86.h>, glibc on x86),
//                           read by the renderer to pick its AVX2 or
//                           AVX-512 drawing; else the portable drawing
//   KVT_HAVE_XATTR          a rewritten file keeps its extended attributes
//                           (Linux's listxattr, getxattr, fsetxattr, and
//                           fremovexattr for a list without libacl); else
//                           they are not looked for
//   KVT_HAVE_LIBACL         it keeps its access control list (libacl, loaded
//                           as libacl.so.1 by the first rewrite); else, or
//                           where it cannot be loaded, its mode bits alone,
//                           the group's no wider than everyone's where it
//                           had a list
//   KVT_HAVE_LIBATTR        the attributes the system says not to copy
//                           (/etc/xattr.conf, libattr.so.1) are left; else
//                           those of the system.* names and security.evm
//
// Byte order needs no macro: code that depends on it asks std::endian.
#pragma once

#include "platform_config.h"

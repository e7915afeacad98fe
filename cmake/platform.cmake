# What the system offers beyond POSIX, found by trying it, never by the
# system's name. Each finding becomes one KVT_HAVE_* macro of
# platform_config.h (common/system/platform.h says what each one changes
# and what the code does without it). KVT_PORTABLE_FALLBACKS turns every
# one off, so that a Linux build runs the fallbacks that other systems get.
include(CheckCXXSourceCompiles)
include(CheckStructHasMember)
include(CheckCXXSymbolExists)

option(KVT_PORTABLE_FALLBACKS "Use the portable fallback of every system-specific call" OFF)

# On a 32-bit target, large files and 64-bit time, as on every 64-bit one:
# without them readdir fails (EOVERFLOW) in a folder whose offsets need 64
# bits, as ext4's hashed ones do, and open and stat fail on a font over
# 2 GiB or dated after 2038. The checks below see the same definitions.
set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
  list(APPEND CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
endif()
check_cxx_symbol_exists(O_PATH "fcntl.h" kvt_o_path)
check_cxx_symbol_exists(O_TMPFILE "fcntl.h" kvt_o_tmpfile)
check_cxx_symbol_exists(AT_EMPTY_PATH "fcntl.h" kvt_at_empty_path)
check_cxx_symbol_exists(getrandom "sys/random.h" kvt_getrandom)
check_cxx_symbol_exists(pipe2 "unistd.h" kvt_pipe2)
check_cxx_symbol_exists(_Fork "unistd.h" kvt__fork)
check_struct_has_member("struct stat" st_mtim "sys/stat.h" kvt_st_mtim LANGUAGE CXX)
check_struct_has_member("struct stat" st_mtimespec "sys/stat.h" kvt_st_mtimespec LANGUAGE CXX)
check_cxx_symbol_exists(SIGSTKFLT "signal.h" kvt_sigstkflt)
check_cxx_symbol_exists(SIGPWR "signal.h" kvt_sigpwr)
check_cxx_symbol_exists(SIGRTMIN "signal.h" kvt_sigrtmin)
# Extended attributes (Linux's calls, in its C library) and the libraries
# that keep what a rewrite keeps beyond the mode: libacl for access control
# lists, libattr for the system's list of attributes not to copy. They are
# loaded (dlopen, in the C library) by a rewrite that asks for them, so
# only their headers are looked for here. Optional: without them a rewrite
# keeps the mode bits and the attributes. The attribute calls are Linux's,
# as Linux declares them (macOS has others of the same names).
check_cxx_source_compiles([[
#include <sys/xattr.h>
int main(void) {
  char b[1];
  return static_cast<int>(listxattr("/", b, 1) + getxattr("/", "user.a", b, 1) +
                          fgetxattr(0, "user.a", b, 1) + fsetxattr(0, "user.a", b, 1, 0) +
                          fremovexattr(0, "user.a"));
}
]] kvt_xattr)
# The libraries' own headers and the C library's dlopen; their calls are
# only named here, never linked.
check_cxx_source_compiles([[
#include <acl/libacl.h>
#include <dlfcn.h>
#include <sys/acl.h>
int main(void) {
  decltype(&acl_get_fd) get = nullptr;
  decltype(&acl_set_fd) set = nullptr;
  return (get == nullptr) + (set == nullptr) + (dlopen("libacl.so.1", RTLD_LAZY) == nullptr);
}
]] kvt_libacl)
check_cxx_source_compiles([[
#include <attr/libattr.h>
#include <dlfcn.h>
int main(void) {
  decltype(&attr_copy_action) action = nullptr;
  return (action == nullptr) + (dlopen("libattr.so.1", RTLD_LAZY) == nullptr);
}
]] kvt_libattr)
# The Linux console: its framebuffer, keyboard and virtual terminal headers
# and the two requests that tell a console from other terminals.
check_cxx_source_compiles([[
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
int main(void) { return TIOCGDEV + GIO_UNIMAP + FBIOGET_VSCREENINFO + VT_GETSTATE; }
]] kvt_linux_console)
# What the processor offers, as the C library found it at load time.
check_cxx_source_compiles([[
#ifdef __clang__
#define _Bool bool
#endif
#include <sys/platform/x86.h>
int main(void) { return CPU_FEATURE_ACTIVE(AVX2) + CPU_FEATURE_ACTIVE(AVX512BW); }
]] kvt_x86_cpu_features)
unset(CMAKE_REQUIRED_DEFINITIONS)

foreach(feature o_path o_tmpfile at_empty_path getrandom pipe2 _fork st_mtim st_mtimespec sigstkflt
    sigpwr sigrtmin linux_console x86_cpu_features xattr libacl libattr)
  string(TOUPPER "KVT_HAVE_${feature}" macro)
  if(kvt_${feature} AND NOT KVT_PORTABLE_FALLBACKS)
    set(${macro} 1)
  else()
    set(${macro} 0)
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/common/system/platform_config.h.in
  ${PROJECT_BINARY_DIR}/generated/platform_config.h @ONLY)

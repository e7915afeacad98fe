#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert_run.h"
#include "posix_converter_env.h"
#include "signals/posix_signals.h"

// Started with standard input, output or error closed, the run would find
// its own files there, and a message for standard error would go into the
// new font: each closed one is put on /dev/null first.
static void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);  // the lower ones are open: this is fd
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

int main(int argc, char** argv) {
  open_standard_descriptors();
  // Past a file size limit a write then fails with EFBIG like any other,
  // instead of the signal ending the run with the new file half written.
  signal(SIGXFSZ, SIG_IGN);
  // A new file with a name is removed if a signal ends the run, and
  // signals wait while it takes the output's name.
  std::string temp_file;
  kvt::ReplaceHooks hooks;
  hooks.on_temp_name = [&temp_file](const char* path) {
    kvt::posix_signals::way_out().keep_temp_file(nullptr);
    temp_file = path;
    if (!temp_file.empty()) kvt::posix_signals::way_out().keep_temp_file(temp_file.c_str());
  };
  hooks.hold_signals = kvt::posix_signals::hold_signals;
  hooks.release_signals = kvt::posix_signals::release_signals;
  kvt::conv::PosixConverterEnv env(kvt::system_file_system(), hooks);
  return kvt::conv::run_converter(std::vector<std::string>(argv + 1, argv + argc), env);
}

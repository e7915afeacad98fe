// The test's hands inside the QEMU guest, beside busybox:
//   console_guest run TTY UID COMMAND   runs COMMAND with sh on TTY as its
//                                       controlling terminal, as user UID, in
//                                       a process group no shell controls
//   console_guest job TTY UID COMMAND   the same as a login shell's foreground
//                                       job: a group of its own with this
//                                       helper as the shell that controls it,
//                                       and the signals' default actions
//   console_guest font TTY              prints the console's font and its
//                                       Unicode table, for reading cells back
//   console_guest forget TTY U...       drops the symbols (decimal code
//                                       points) from the console's Unicode
//                                       table, as a font without them would
// Built static, so the guest needs no libraries for it.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

int run(const char* tty, int uid, const char* command, bool as_job) {
  if (setsid() < 0) return 111;
  int fd = open(tty, O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return 112;
  if (as_job) {
    // The group stays stoppable while its parent, in another group of the
    // same session, is there to continue it.
    signal(SIGTTOU, SIG_IGN);
    const pid_t child = fork();
    if (child < 0) return 116;
    if (child > 0) {
      setpgid(child, child);
      int status = 0;
      while (waitpid(child, &status, 0) < 0) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    setpgid(0, 0);
    if (tcsetpgrp(fd, getpid()) != 0) return 117;
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM})
      signal(sig, SIG_DFL);
  }
  if (uid != 0 && fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0) return 113;
  for (int i = 0; i < 3; ++i) dup2(fd, i);
  if (fd > 2) close(fd);
  if (uid != 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
    return 114;
  execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  return 115;
}

// "font WIDTH HEIGHT COUNT", then one line a glyph: its rows in hex, each
// row (WIDTH + 7) / 8 bytes; then "map UNICODE POSITION" lines; then "end".
int font(const char* tty) {
  int fd = open(tty, O_RDWR);
  if (fd < 0) return 1;
  std::vector<unsigned char> data(std::size_t{512} * 32 * 4);
  console_font_op op{};
  op.op = KD_FONT_OP_GET;
  op.width = 32;
  op.height = 32;
  op.charcount = 512;
  op.data = data.data();
  if (ioctl(fd, KDFONTOP, &op) != 0) return 2;
  const unsigned row_bytes = (op.width + 7) / 8;
  std::printf("font %u %u %u\n", op.width, op.height, op.charcount);
  for (unsigned c = 0; c < op.charcount; ++c) {
    // Glyphs are stored 32 rows apart whatever their height.
    const unsigned char* g = data.data() + std::size_t{c} * 32 * row_bytes;
    for (unsigned i = 0; i < op.height * row_bytes; ++i) std::printf("%02x", g[i]);
    std::printf("\n");
  }
  std::vector<unipair> pairs(65535);
  unimapdesc desc{static_cast<unsigned short>(pairs.size()), pairs.data()};
  if (ioctl(fd, GIO_UNIMAP, &desc) != 0) return 3;
  for (unsigned i = 0; i < desc.entry_ct; ++i)
    std::printf("map %u %u\n", pairs[i].unicode, pairs[i].fontpos);
  std::printf("end\n");
  return 0;
}

int forget(const char* tty, int count, char** symbols) {
  int fd = open(tty, O_RDWR);
  if (fd < 0) return 1;
  std::vector<unipair> pairs(65535);
  unimapdesc desc{static_cast<unsigned short>(pairs.size()), pairs.data()};
  if (ioctl(fd, GIO_UNIMAP, &desc) != 0) return 2;
  std::vector<unipair> kept;
  for (unsigned i = 0; i < desc.entry_ct; ++i) {
    bool drop = false;
    for (int k = 0; k < count; ++k) drop = drop || pairs[i].unicode == std::atoi(symbols[k]);
    if (!drop) kept.push_back(pairs[i]);
  }
  unimapinit init{};
  if (ioctl(fd, PIO_UNIMAPCLR, &init) != 0) return 3;
  unimapdesc put{static_cast<unsigned short>(kept.size()), kept.data()};
  return ioctl(fd, PIO_UNIMAP, &put) == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && (std::strcmp(argv[1], "run") == 0 || std::strcmp(argv[1], "job") == 0))
    return run(argv[2], std::atoi(argv[3]), argv[4], std::strcmp(argv[1], "job") == 0);
  if (argc == 3 && std::strcmp(argv[1], "font") == 0) return font(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "forget") == 0) return forget(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: console_guest run|job TTY UID COMMAND | font TTY | forget TTY U...\n");
  return 2;
}

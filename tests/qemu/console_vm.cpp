#include "console_vm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

extern char** environ;

namespace kvt::test {
namespace {

using Clock = std::chrono::steady_clock;

// The guest's boot, from QEMU's start to its shell, on an idle machine of
// the kind the tests run on (about 2.2 s measured): the pace the tests'
// waits are written for.
constexpr double idle_boot_ms = 2500;
// However slow the machine, a boot that takes this long is a failure.
constexpr int boot_timeout_ms = 180000;

// Clamped to 0 because poll takes a negative timeout as no limit at all.
int ms_left(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Returns an empty 0x0 image for a missing, short or unexpected file; the size is set only after
// all pixel bytes were read, so a comparison with a real screen size fails on it.
Image read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could eat
  // pixel bytes that happen to look like blanks.
  in.get();
  Image img;
  if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return img;
  std::vector<unsigned char> data(static_cast<std::size_t>(w * h * 3));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) return img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
  return img;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    // Missing bytes count as zero, and the digits past the data become padding: a lone byte 0x4D
    // gives v = 0x4D0000, digits 19 and 16, then two pads, so "TQ==".
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? bytes[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace

std::optional<int> ConsoleFont::glyph_of(char32_t symbol) const {
  for (auto [u, g] : unicode)
    if (u == symbol) return g;
  return std::nullopt;
}

// Each early return leaves ready_ false, which is how callers learn of a failure; descriptors and
// pid_ are stored as soon as they exist so that the destructor can release them.
ConsoleVm::ConsoleVm(const std::string& kernel_args) {
  signal(SIGPIPE, SIG_IGN);  // a guest that is gone fails the test, not the process
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  const std::string image = QEMU_IMAGE_DIR;
  const std::string monitor_path = dir_ / "monitor";
  const std::string append = "console=ttyS0 quiet loglevel=0 panic=-1 " + kernel_args;
  std::vector<std::string> args = {"qemu-system-x86_64",
                                   "-accel",
                                   "tcg",
                                   "-m",
                                   "256",
                                   "-vga",
                                   "std",
                                   "-display",
                                   "none",
                                   "-net",
                                   "none",
                                   "-no-reboot",
                                   "-kernel",
                                   image + "/vmlinux",
                                   "-initrd",
                                   image + "/initramfs.cpio.gz",
                                   "-append",
                                   append,
                                   "-monitor",
                                   "unix:" + monitor_path + ",server=on,wait=off",
                                   "-serial",
                                   "stdio"};
  const auto start = Clock::now();
  std::vector<char*> argv;
  argv.reserve(argv.size() + args.size() + 1);
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child's pipe ends are closed here so that reading from_guest_ reports the end of the
  // stream once QEMU exits, instead of waiting out the timeout.
  close(in[0]);
  close(out[1]);
  to_guest_ = in[1];
  from_guest_ = out[0];
  if (rc != 0) return;
  pid_ = pid;
  if (!read_until("guest ready", boot_timeout_ms)) return;
  const std::chrono::duration<double, std::milli> boot = Clock::now() - start;
  // A boot of 5000 ms gives 2.0; one faster than idle still counts as 1, so waits are never
  // shortened.
  slowness_ = std::max(1.0, boot.count() / idle_boot_ms);

  // The monitor socket is there once QEMU runs.
  monitor_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, monitor_path.c_str(), sizeof addr.sun_path - 1);
  if (connect(monitor_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  // Consumes the greeting and first prompt. Left unread, that prompt would end the wait for the
  // first real command too early.
  monitor("", false);
  // An empty prompt keeps the shell's own text out of command output, and relative file names from
  // here on mean /tmp.
  ready_ = run("PS1=''; cd /tmp").has_value();
}

ConsoleVm::~ConsoleVm() {
  // The check matters: kill with pid -1 would signal every process this user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {to_guest_, from_guest_, monitor_})
    if (fd >= 0) close(fd);
}

int ConsoleVm::scaled(int idle_ms) const {
  // The cap of one hour also keeps the product within an int.
  return static_cast<int>(std::min(idle_ms * slowness_, 3600000.0));
}

// Text after the marker stays in pending_ for the next call, and so does everything received when
// the wait times out. The deadline is fixed at entry, so a slow trickle of output cannot extend
// it.
std::optional<std::string> ConsoleVm::read_until(const std::string& marker, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    std::size_t at = pending_.find(marker);
    if (at != std::string::npos) {
      std::string got = pending_.substr(0, at);
      pending_.erase(0, at + marker.size());
      return got;
    }
    pollfd p{from_guest_, POLLIN, 0};
    if (poll(&p, 1, ms_left(end)) <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(from_guest_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

bool ConsoleVm::send_file(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string text = base64(bytes);
  if (!run("rm -f " + name + ".b64")) return false;
  // Each line waits for its marker before the next is sent, so the shell's input never holds more
  // than one.
  for (std::size_t at = 0; at < text.size(); at += 512)
    if (!run("echo " + text.substr(at, 512) + " >> " + name + ".b64")) return false;
  return run("base64 -d " + name + ".b64 > " + name + "; rm " + name + ".b64").has_value();
}

// A value means the marker came back, not that the command succeeded; callers that need its result
// have the command print something.
std::optional<std::string> ConsoleVm::run(const std::string& command, int timeout_ms) {
  // The marker is split in the command so that only its output matches.
  const std::string n = std::to_string(++commands_);
  const std::string line = command + "\necho \"@@do\"\"ne-" + n + "@@\"\n";
  if (write(to_guest_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return std::nullopt;
  auto out = read_until("@@done-" + n + "@@\n", scaled(timeout_ms));
  if (out) {
    // Drop the shell's leftover blank prompt lines.
    std::erase(*out, '\r');
    while (!out->empty() && out->front() == '\n') out->erase(0, 1);
  }
  return out;
}

std::string ConsoleVm::monitor(const std::string& command, bool send) {
  std::string line = command + "\n";
  if (send && write(monitor_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return "";
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(scaled(20000));
  // The prompt must be the last thing received, as it may arrive split over several reads. On
  // timeout or a closed socket the partial text is returned.
  while (got.size() < 7 || got.compare(got.size() - 7, 7, "(qemu) ") != 0) {
    pollfd p{monitor_, POLLIN, 0};
    if (poll(&p, 1, ms_left(end)) <= 0) break;
    char buf[4096];
    ssize_t n = read(monitor_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

Image ConsoleVm::screenshot() {
  const std::string path = dir_ / "shot.ppm";
  // Without this, a failed dump would leave the previous picture to be read as the new one.
  unlink(path.c_str());
  monitor("screendump " + path);
  if (const char* keep = getenv("KVT_KEEP_SHOT"))
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  return read_ppm(path);
}

void ConsoleVm::sendkey(const std::string& key) { monitor("sendkey " + key); }

ConsoleFont ConsoleVm::font() {
  ConsoleFont f;
  auto out = run("console_guest font /dev/tty1");
  if (!out) return f;
  std::istringstream in(*out);
  std::string word;
  int count = 0;
  in >> word >> f.width >> f.height >> count;
  if (word != "font") return ConsoleFont{};
  const int row_bytes = (f.width + 7) / 8;
  for (int g = 0; g < count; ++g) {
    std::string hex;
    in >> hex;
    std::vector<std::uint32_t> rows;
    for (int r = 0; r < f.height; ++r) {
      std::uint32_t bits = 0;
      for (int b = 0; b < row_bytes; ++b)
        bits =
            bits << 8 |
            static_cast<std::uint32_t>(std::stoul(
                hex.substr(2 * (static_cast<std::size_t>(r) * static_cast<std::size_t>(row_bytes) +
                                static_cast<std::size_t>(b)),
                           2),
                nullptr, 16));
      // Drops the padding bits at the right of a row: at width 10 a row has 2 bytes, and FF C0
      // shifted right by 6 gives 0x3FF, with the leftmost pixel in bit 9.
      rows.push_back(bits >> (8 * row_bytes - f.width));
    }
    f.glyphs.push_back(rows);
  }
  while (in >> word && word == "map") {
    unsigned u = 0;
    int g = 0;
    in >> u >> g;
    f.unicode.emplace_back(static_cast<char32_t>(u), g);
  }
  return f;
}

}  // namespace kvt::test

/*
 * Runs cage with foot inside it as a child process, its output a window on the given X display,
 * and finds that window so the output can be resized from outside. The constructor prepares a
 * private home, runtime folder and environment, forks, and waits for both a Wayland socket and the
 * window. Only then does it set pid_; on each failure it returns early with the reason in failure_
 * and pid_ still -1, so running() must be checked first. The destructor ends the whole process
 * group.
 */
#include "wayland_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <thread>
#include <vector>

#include "machine_speed.h"
#include "run_program.h"

extern char** environ;

namespace kvt::test {
namespace {

using Clock = std::chrono::steady_clock;

// nobody and nogroup, as Debian numbers them.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

void give_to_nobody(const std::filesystem::path& folder) {
  std::error_code ec;
  if (chown(folder.c_str(), nobody, nogroup) != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (chown(entry.path().c_str(), nobody, nogroup) != 0) return;
}

// env sets DISPLAY for this one xdotool run and leaves the test's own environment as it is.
ProgramResult xdotool(const std::string& display, const std::vector<std::string>& args) {
  ProgramRun run;
  run.argv = {"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  return run_program(run);
}

// The one window on the display's root, as cage's is: every window that
// is there, less the root itself. Empty where there is none.
std::string top_window(const std::string& display) {
  // Depth 0 lists the root alone, depth 1 the root and its children. The root's output still has
  // its line break, hence the one added in the comparison: with root "500\n" and all "500\n731\n",
  // the result is 731.
  const std::string root = xdotool(display, {"search", "--maxdepth", "0", "--name", ""}).out;
  const std::string all = xdotool(display, {"search", "--maxdepth", "1", "--name", ""}).out;
  std::istringstream lines(all);
  for (std::string id; std::getline(lines, id);)
    if (!id.empty() && id + "\n" != root) return id;
  return "";
}

}  // namespace

FootInCage::FootInCage(XvfbDisplay& display, const std::string& command, const std::string& folder)
    : display_(display) {
  for (const char* program :
       {"/usr/bin/cage", "/usr/bin/foot", "/usr/bin/Xwayland", "/usr/bin/xdotool"})
    if (!std::filesystem::exists(program)) {
      not_installed_ = true;
      failure_ = std::string(program) +
                 " is not installed (tools/install-deps.sh test installs cage, foot, xwayland "
                 "and xdotool)";
      return;
    }
  if (!display.running()) {
    failure_ = "no X server: " + display.failure();
    return;
  }
  // Wayland wants a runtime folder open to its user alone.
  const std::filesystem::path runtime = home_.path() / "run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string config = home_ / "foot.ini";  // none of the machine's settings
  write_bytes(config, {});
  // Ownership is handed over only after the runtime folder and foot.ini exist, so that they are
  // included. The log is not: the child opens it while still root, and the open descriptor stays
  // usable after the change of user.
  const bool root = geteuid() == 0;
  if (root) {
    give_to_nobody(home_.path());
    give_to_nobody(folder);
  }

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited values of the names set below are dropped, so that each stands in the list once.
    // LC_ALL and LC_CTYPE go because they would override LANG, and with it the UTF-8 locale.
    const std::string entry = *e;
    bool theirs = false;
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "HOME=",
                             "XAUTHORITY=", "LANG=", "LC_ALL=", "LC_CTYPE="})
      theirs |= entry.starts_with(name);
    if (!theirs) env.push_back(entry);
  }
  env.push_back("HOME=" + home_.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("LANG=C.UTF-8");
  // Its output a window on the display, drawn without a GPU.
  env.push_back("DISPLAY=" + display.name());
  env.push_back("WLR_BACKENDS=x11");
  env.push_back("WLR_RENDERER=pixman");
  std::vector<std::string> args = {"/usr/bin/cage",
                                   "-d",  // no window decorations: foot's window is the output
                                   "--",
                                   "/usr/bin/foot",
                                   "--config=" + config,
                                   "--override=colors.background=000000",
                                   "--override=colors.foreground=ffffff",
                                   "--working-directory=" + folder,
                                   "/bin/sh",
                                   "-c",
                                   command};
  const std::string log = home_ / "cage.log";
  const int pid = fork();
  if (pid == 0) {
    // The child leads a new process group whose id is its pid, which is what lets the destructor
    // reach cage's children through kill(-pid_).
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null >= 0) dup2(null, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // The order matters: setgroups and setgid need root's rights, which setuid gives up, so it
    // comes last. If one of them fails, the child exits rather than run cage with rights left
    // over.
    if (root && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
      _exit(125);
    // After the change of user, which clears it: ended with the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (chdir(home_.path().c_str()) != 0) _exit(126);
    execve(args[0].c_str(), exec_strings(args).data(), exec_strings(env).data());
    _exit(127);
  }
  if (pid < 0) {
    failure_ = "fork failed";
    return;
  }
  // Ready once its socket and its window are there.
  Patience patience(20000);
  // The socket flag stays set once seen, and the window is looked for only from then on, so
  // xdotool is not run in vain while cage is still starting.
  for (bool socket = false; !socket || window_.empty();) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, ec)) {
      const std::string name = entry.path().filename().string();
      // Beside the socket lies a lock file: wayland-0 counts, wayland-0.lock does not.
      socket |= name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket();
    }
    if (socket) window_ = top_window(display.name());
    if (!socket || window_.empty()) {
      // This waitpid reaps a cage that has ended. Its pid may then be reused, so pid_ stays -1 and
      // the destructor signals nothing.
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        failure_ = "cage could not start: " + file_tail(log, 3000);
        return;
      }
      if (patience.over()) {
        // The destructor does nothing while pid_ is -1, so a cage that is still running has to be
        // ended here.
        end_process_group(pid);
        failure_ =
            "cage made no socket or window in " + patience.waited() + ": " + file_tail(log, 3000);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_ = pid;
}

FootInCage::~FootInCage() {
  if (pid_ <= 0) return;
  end_process_group(pid_);
  // foot and Xwayland are in cage's group: gone with it, or ended here.
  // foot's shell, in a session of its own, ends as foot's terminal closes.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // Signal 0 delivers nothing and only asks whether the group still has a process. The wait gives
  // the rest of the group up to five seconds to end before SIGKILL.
  while (kill(-pid_, 0) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(-pid_, SIGKILL);
}

std::string FootInCage::log() const { return file_tail(home_ / "cage.log", 3000); }

bool FootInCage::resize_output(int width, int height) {
  // True means only that xdotool accepted the request. It does not wait for cage and foot to
  // redraw, so a caller has to wait for the new size to show.
  if (!running()) return false;
  return xdotool(display_.name(),
                 {"windowsize", window_, std::to_string(width), std::to_string(height)})
             .exit_status == 0;
}

}  // namespace kvt::test

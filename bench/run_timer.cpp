// Whole runs of programs, side by side: each round runs every program once,
// in a new random order, so that load on the machine falls on all alike.
// Each run starts in a new session (no controlling terminal, as under cron
// or CI), with standard input from a file and output to /dev/null; a file
// may be copied into place before each run, outside the timing.
//
//   kvt_run_timer ROUNDS NAME [--in FILE] [--copy FROM TO] -- PROGRAM ARGS... ;; NAME ...
//
// Prints, for each program: the median wall time of a run with its
// interquartile range, the median of its ratio to the first program's run
// in the same round with that ratio's range, and the median peak resident
// memory with its range, as tab-separated lines. The memory comes from a
// second run in each round, untimed, stopped as it exits (ptrace) to read
// its peak from /proc: the peak that wait4 reports is read from counts the
// system keeps per processor and adds up only now and then, and leaves out
// up to 124 KiB of file pages and as much of the program's own for each
// processor the run was on.
//
//   NAME  ms_median  ms_q1  ms_q3  ratio_median  ratio_q1  ratio_q3  kib_median  kib_q1  kib_q3
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quantile.h"

namespace {

using kvt::bench::quantile;

struct Program {
  std::string name;
  std::string input = "/dev/null";
  std::string copy_from, copy_to;
  std::vector<std::string> argv;
  std::vector<double> ms, ratio, kib;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: kvt_run_timer ROUNDS NAME [--in FILE] [--copy FROM TO] -- PROGRAM "
               "ARGS... [;; NAME ...]\n");
  std::exit(2);
}

bool copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buf[65536];
  for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) > 0;) ok = write(out, buf, n) == n;
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// The child's side of a run: a session of its own, standard input from the
// program's file, output to /dev/null.
[[noreturn]] void start(const Program& p, char* const* argv, bool traced) {
  setsid();
  const int in = open(p.input.c_str(), O_RDONLY);
  const int null = open("/dev/null", O_WRONLY);
  if (in < 0 || null < 0) _exit(127);
  dup2(in, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
  execv(argv[0], argv);
  _exit(127);
}

bool ran(const Program& p, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 127) return true;
  std::fprintf(stderr, "kvt_run_timer: %s did not run\n", p.name.c_str());
  return false;
}

std::vector<char*> arguments(const Program& p) {
  std::vector<char*> argv;
  for (const std::string& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// One run's wall time in milliseconds.
bool run(const Program& p, double& ms) {
  if (!p.copy_from.empty() && !copy_file(p.copy_from, p.copy_to)) return false;
  std::vector<char*> argv = arguments(p);
  const auto start_time = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) start(p, argv.data(), false);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_time)
           .count();
  return ran(p, status);
}

// The peak resident memory of "pid" in KiB, as /proc counts it.
double peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
  return 0;
}

// One run's peak resident memory in KiB, read as it exits.
bool measure(const Program& p, double& kib) {
  if (!p.copy_from.empty() && !copy_file(p.copy_from, p.copy_to)) return false;
  std::vector<char*> argv = arguments(p);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) start(p, argv.data(), true);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // Stopped after exec, before the program's first instruction; else it
  // never ran, and there is no peak to read.
  if (!WIFSTOPPED(status)) {
    (void)ran(p, status);
    return false;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  int signal = 0;
  kib = 0;
  for (;;) {
    ptrace(PTRACE_CONT, pid, nullptr, signal);
    if (waitpid(pid, &status, 0) != pid) return false;
    if (!WIFSTOPPED(status)) break;
    signal = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8))
      kib = peak_kib(pid);
    else if (WSTOPSIG(status) != SIGTRAP)
      signal = WSTOPSIG(status);  // the program's own signal, passed on
  }
  if (!ran(p, status)) return false;
  if (kib > 0) return true;
  std::fprintf(stderr, "kvt_run_timer: no peak memory read for %s\n", p.name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const int rounds = std::atoi(argv[1]);
  if (rounds < 1) usage();
  std::vector<Program> programs;
  for (int i = 2; i < argc;) {
    Program p;
    p.name = argv[i++];
    while (i < argc && std::strcmp(argv[i], "--") != 0) {
      if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc) {
        p.input = argv[i + 1];
        i += 2;
      } else if (std::strcmp(argv[i], "--copy") == 0 && i + 2 < argc) {
        p.copy_from = argv[i + 1];
        p.copy_to = argv[i + 2];
        i += 3;
      } else {
        usage();
      }
    }
    if (i++ >= argc) usage();
    while (i < argc && std::strcmp(argv[i], ";;") != 0) p.argv.emplace_back(argv[i++]);
    if (p.argv.empty()) usage();
    ++i;
    programs.push_back(std::move(p));
  }

  std::mt19937 random(std::random_device{}());
  std::vector<std::size_t> order(programs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::vector<double> ms(programs.size()), kib(programs.size());
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k : order)
      if (!run(programs[k], ms[k])) return 1;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k : order)
      if (!measure(programs[k], kib[k])) return 1;
    for (std::size_t k = 0; k < programs.size(); ++k) {
      programs[k].ms.push_back(ms[k]);
      programs[k].ratio.push_back(ms[k] / ms[0]);
      programs[k].kib.push_back(kib[k]);
    }
  }
  for (const Program& p : programs)
    std::printf("%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.0f\t%.0f\t%.0f\n", p.name.c_str(),
                quantile(p.ms, 0.5), quantile(p.ms, 0.25), quantile(p.ms, 0.75),
                quantile(p.ratio, 0.5), quantile(p.ratio, 0.25), quantile(p.ratio, 0.75),
                quantile(p.kib, 0.5), quantile(p.kib, 0.25), quantile(p.kib, 0.75));
  return 0;
}

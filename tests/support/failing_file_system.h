// The system's file calls, with one chosen call made to fail and every call
// recorded, so that a test can break a load or a replace at any step.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <type_traits>
#include <vector>

#include "files/file_system.h"

namespace kvt::test {

// The calls of the seam, one for each row of its list.
enum class Call {
#define KVT_CALL_KIND(result, name, parameters, arguments) name,
  KVT_FILE_SYSTEM_CALLS(KVT_CALL_KIND)
#undef KVT_CALL_KIND
};

std::ostream& operator<<(std::ostream& out, Call call);

// The system as some systems and file systems are, each way off until a
// test turns it on; every other call reaches the system unchanged.
class QuirkyFileSystem : public ForwardingFileSystem {
 public:
  QuirkyFileSystem() : ForwardingFileSystem(system_file_system()) {}
  // Refuses to make unnamed files (O_TMPFILE), as some file systems do.
  bool refuse_unnamed_files = false;
  // As a system without /proc, for a user who lacks the privilege to link
  // a file by its descriptor alone: nothing is found under /proc, and such
  // a link is refused.
  bool without_proc = false;
  // Changes what stat and fstat report, as a file system whose clock is
  // coarser than the writes would.
  std::function<void(struct stat&)> after_stat;

  int openat(int dir_fd, const char* path, int flags, mode_t mode) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  int fstat(int fd, struct stat* st) override;
  int linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path,
             int flags) override;

 private:
  int stat_result(int result, struct stat* st);
};

// Forwards every call to the system's own (as QuirkyFileSystem has it), but
// for the ones chosen to fail, and records each.
class FailingFileSystem final : public QuirkyFileSystem {
 public:
  // The nth call (counted from 1) of kind `call` fails with err, without
  // reaching the system; with nth 0, every one. Each use adds a failure.
  void fail(Call call, int err, int nth = 1) { failures_.push_back({call, err, nth}); }
  // Runs just before each call reaches the system: raise a signal there,
  // change the file meanwhile.
  std::function<void(Call)> before;
  std::vector<Call> calls;  // every call made, in order, failed ones too

  // How many calls of that kind were made.
  std::size_t count(Call call) const;

#define KVT_FAILING_CALL(result, name, parameters, arguments)                              \
  result name parameters override {                                                        \
    return fails(Call::name) ? failed_result<result>() : QuirkyFileSystem::name arguments; \
  }
  KVT_FILE_SYSTEM_CALLS(KVT_FAILING_CALL)
#undef KVT_FAILING_CALL

 private:
  // Counts the call; true, with errno set, when it is the one to fail.
  bool fails(Call call);
  // What a failed call returns: false for write_all, -1 for the others.
  template <class Result>
  static Result failed_result() {
    if constexpr (std::is_same_v<Result, bool>) {
      return false;
    } else {
      return static_cast<Result>(-1);
    }
  }

  struct Failure {
    Call call;
    int err;
    int nth;
  };
  std::map<Call, int> counts_;
  std::vector<Failure> failures_;
};

}  // namespace kvt::test

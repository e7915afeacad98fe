#include "posix_converter_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/atomic_replace.h"

namespace kvt::conv {
namespace {

FileIdentity identity_of(const struct stat& st) {
  // Device and inode together tell a file whatever path leads to it, so a hard link to the input
  // is recognised too.
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

OutputResult failed(const std::string& what, int err) {
  return {OutputResult::Status::failed, what + ": " + std::strerror(err)};
}

// The process's umask, which only setting it reads.
mode_t current_umask() {
  // The mask is 022 until the second call puts the old one back. With a mask of 027, a new output
  // gets 0666 & ~027 = 0640.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

InputFile PosixConverterEnv::read_input(const std::string& path, std::size_t limit) {
  InputFile in;
  FsFd opened(fs_, path == "-"
                       ? -1
                       : fs_.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
  const int fd = path == "-" ? in_fd_ : opened.get();
  if (fd < 0) {
    in.error = std::strerror(errno);
    return in;
  }
  struct stat st {};
  if (fs_.fstat(fd, &st) != 0) {
    in.error = std::strerror(errno);
    return in;
  }
  in.identity = identity_of(st);
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
    in.status = InputFile::Status::too_big;
    return in;
  }
  // A regular file is read into a buffer of its size (and a byte more, to
  // see it grow); anything else in blocks, never zeroed, that are joined
  // once the end is reached. Either way no more than limit + 1 bytes are
  // ever held, so an endless stream costs the limit and no more.
  const bool regular = S_ISREG(st.st_mode);
  constexpr std::size_t block = std::size_t{1} << 20;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::size_t have = 0;
  if (regular) in.bytes.resize(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  for (;;) {
    std::uint8_t* at = nullptr;
    std::size_t room = 0;
    if (regular) {
      if (have == in.bytes.size()) in.bytes.resize(std::min(in.bytes.size() * 2, limit + 1));
      at = in.bytes.data() + have;
      room = in.bytes.size() - have;
    } else {
      if (have % block == 0) blocks.emplace_back(new std::uint8_t[block]);
      at = blocks.back().get() + have % block;
      room = block - have % block;
    }
    const ssize_t n = fs_.read(fd, at, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.error = std::strerror(errno);
      in.bytes.clear();
      return in;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) {
      in.status = InputFile::Status::too_big;
      in.bytes = {};
      return in;
    }
  }
  if (regular) {
    in.bytes.resize(have);
  } else {
    in.bytes.reserve(have);
    for (std::size_t i = 0; i < blocks.size(); ++i)
      in.bytes.insert(in.bytes.end(), blocks[i].get(),
                      blocks[i].get() + std::min(block, have - i * block));
  }
  in.status = InputFile::Status::read;
  return in;
}

OutputResult PosixConverterEnv::write_output(const std::string& path,
                                             std::span<const std::uint8_t> data,
                                             const FileIdentity& input) {
  if (path == "-") {
    if (!fs_.write_all(out_fd_, data.data(), data.size())) return failed("cannot write", errno);
    return {};
  }
  std::string target = path;
  struct stat st {};
  if (fs_.lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      fs_.realpath(path.c_str(), &target) != 0)
    return failed("it is a symbolic link that leads to no file", errno);
  const bool exists = fs_.stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failed("cannot look at it", errno);
  if (exists && !S_ISREG(st.st_mode))
    return {
        OutputResult::Status::failed,
        "it is not a regular file (a folder, a pipe or a device); only a regular file is replaced"};
  if (exists && input.known && identity_of(st) == input)
    return {OutputResult::Status::is_input, ""};

  NewFile file(fs_, target, converter_tag, hooks_);
  // A failed step's reason, and what could not be removed of the new file.
  auto failed_step = [&file] {
    file.discard();
    return OutputResult{OutputResult::Status::failed, file.error()};
  };
  if (!file.create()) return failed_step();
  // An output that was there keeps its owner, group, permission bits,
  // access control list and extended attributes as far as the system
  // allows, but no set-ID bit: a font is no program. A new one gets what
  // any new file gets.
  if ((exists && !file.take_over(st, 0777)) || !file.write(data) ||
      (exists ? !file.keep_access(target.c_str(), -1) : !file.give_mode(0666 & ~current_umask())) ||
      !file.flush())
    return failed_step();
  // Signals wait from here: a run they end has left the output as it was.
  file.hold_signals();
  // The name may lead elsewhere by now; never to the input.
  struct stat again {};
  if (fs_.stat(target.c_str(), &again) == 0 && input.known && identity_of(again) == input)
    return {OutputResult::Status::is_input, ""};
  if (!file.put_in_place()) return failed_step();
  OutputResult r;
  if (!file.flush_folder()) r = {OutputResult::Status::not_flushed, file.error()};
  r.not_kept = file.not_kept();
  // Only root may give a file away, and only a member keep its group.
  if (exists && (file.owner() != st.st_uid || file.group() != st.st_gid))
    r.not_kept.insert(r.not_kept.begin(), "its owner and group " +
                                              owner_text(st.st_uid, st.st_gid) + " (now " +
                                              owner_text(file.owner(), file.group()) + ")");
  return r;
}

// A failed write is dropped here and in report, as neither has a result to carry it.
void PosixConverterEnv::print(std::string_view text) {
  (void)fs_.write_all(out_fd_, text.data(), text.size());
}
void PosixConverterEnv::report(std::string_view text) {
  (void)fs_.write_all(err_fd_, text.data(), text.size());
}
bool PosixConverterEnv::reports_to_terminal() { return isatty(err_fd_) == 1; }

}  // namespace kvt::conv

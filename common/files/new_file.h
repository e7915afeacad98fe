// A new file that takes the place of a name all or nothing: made in the
// name's folder (without a name of its own where the system allows),
// written and flushed to disk, renamed over the name, and the folder
// flushed. Until it is in place, every way out removes it, and a caller
// that holds the name's file (its lock) can remove what a killed run left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace kvt {

// What the caller of a replace hears of on the way.
struct ReplaceHooks {
  // The new file has the name path (absolute where the target's is); "" once
  // it is gone or renamed. A signal handler can remove it meanwhile.
  std::function<void(const char* path)> on_temp_name;
  // Catchable signals are to wait from here. After a successful rename
  // (the only change that cannot be undone) they are never released: the
  // caller should end soon after, and with status 0 even if one came.
  std::function<void()> hold_signals;
  std::function<void()> release_signals;
};

// The steps in order: create, write (any number), flush, hold_signals,
// put_in_place, flush_folder. Each returns false, error() saying what
// failed and why, and then nothing has changed but for flush_folder,
// whose failure leaves the new file in place but perhaps not on disk.
class NewFile {
 public:
  // target is the path the new file is to take; tag names the program in
  // the name the new file has on the way (see new_file_prefix).
  NewFile(FileSystem& fs, const std::string& target, std::string_view tag,
          const ReplaceHooks& hooks = {});
  // Removes the new file unless it is in place, and only then lets
  // signals through that hold_signals held.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file, open for writing, with permission bits 0600 and our
  // own owner: without a name where the system and the file system make
  // such files (nothing is then left behind by a run killed before
  // put_in_place), else under a fresh name of new_file_prefix, announced
  // through the hooks before any signal can end the run.
  bool create();
  int fd() const { return file_.get(); }
  bool write(std::span<const std::uint8_t> bytes);
  bool flush();  // the file's contents, to disk
  // From here on, catchable signals wait, to the end of this object, or
  // for good once put_in_place has succeeded.
  void hold_signals();
  // Renames the new file over the target; an unnamed one first gets a
  // name, in the call right before the rename, so that only a kill
  // between those two calls leaves it behind (remove_leftovers clears it).
  bool put_in_place();
  bool flush_folder();  // the rename, to disk

  const std::string& error() const { return error_; }
  const std::string& folder() const { return folder_; }

 private:
  bool failed(const std::string& what, int err);
  void name_is(std::string name);  // the new file's name in the folder, "" for none

  FileSystem& fs_;
  std::string folder_;
  std::string base_;    // the target's name in its folder
  std::string prefix_;  // new_file_prefix(base_, tag)
  ReplaceHooks hooks_;
  FsFd dir_;
  FsFd file_;
  std::string name_;  // the new file's name while it has one that is ours to remove
  std::string path_;  // the same, as announced
  bool holding_ = false;
  bool in_place_ = false;
  std::string error_;
};

// The name new files for the target named base take before the six
// random letters or digits: "." + base + "." + tag + "-", base cut to 200
// bytes and followed by a digest of the whole where it is longer, so that
// the name stays within 255 bytes and still tells the target apart.
std::string new_file_prefix(const std::string& base, std::string_view tag);

// Removes what runs of the program tag, killed with SIGKILL or by a crash
// between the calls that name a new file and rename it, left beside
// target: the regular files of its folder named new_file_prefix and six
// letters or digits. Only for a caller that holds target's lock (the one
// every run replacing it takes): any other run that made such a file then
// either ended, or holds an older file that the name no longer stands for,
// so that its own check fails and it says so before it renames anything.
void remove_leftovers(FileSystem& fs, const std::string& target, std::string_view tag);

}  // namespace kvt

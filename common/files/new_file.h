// A new file that takes the place of a name all or nothing: made in the
// name's folder (without a name of its own where the system allows),
// written and flushed to disk, renamed over the name, and the folder
// flushed. Until it is in place, every way out removes it, and a caller
// that holds the name's file (its lock) can remove what a killed run left.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The steps in order: create, take_over or give_mode, write (any number),
// keep_access (after take_over), flush, hold_signals, put_in_place,
// flush_folder. Each returns false, error() saying what failed and why,
// and then nothing has changed but for flush_folder, whose failure leaves
// the new file in place but perhaps not on disk.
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
  // Gives the new file the owner and group of old (the file it is to
  // replace) where the system allows (only root may give a file away),
  // else old's group alone (which a member of it may give), else it stays
  // ours. The owner and group it then has are those the file system
  // reports. keep_access then does the rest.
  bool take_over(const struct stat& old, mode_t bits = 07777);
  // After the last write (which would clear set-user-ID and set-group-ID
  // bits for a user without the privilege to keep them): gives the new
  // file what the old one at old_path (open as old_fd, or -1) had beyond
  // its bytes, never giving anyone more than they had. Its access control
  // list (the group's entry no wider than everyone's where the group
  // changed); the extended attributes the system copies (not those it
  // says to leave) as far as the process may set them; and last the
  // permission bits of old among the bits given to take_over: set-user-ID
  // and set-group-ID only with the owner or group they were for, and for a
  // group other than old's no more than old gave everyone. Where the list
  // cannot be set, the group gets only what its own entry gave it. What
  // could not be kept is in not_kept(). A file system that stores no
  // permissions (FAT) refusing them is no failure where the new file then
  // gives nobody more than the old one did.
  bool keep_access(const char* old_path, int old_fd);
  // For a file that replaces none: the permission bits of mode, where the
  // file system stores them.
  bool give_mode(mode_t mode);
  // What keep_access could not keep, each as "its access control list",
  // "its extended attribute NAME", "its permission bits NNNN (now NNNN)" or
  // "its set-ID and sticky bits NNNN" (those not among take_over's bits).
  const std::vector<std::string>& not_kept() const { return not_kept_; }
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }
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

  // Removes the new file now unless it is in place, as the destructor
  // would; where its name cannot be removed (an append-only folder), error()
  // then also names what is left and why.
  void discard();

  const std::string& error() const { return error_; }
  const std::string& folder() const { return folder_; }

 private:
  bool failed(const std::string& what, int err);
  void keep_xattrs(const char* old_path);
  void spell_as_on_disk();
  // Whether the new file's attribute name holds value already.
  bool already_has(const std::string& name, const std::vector<char>& value);
  // fchmod, where a file system that stores no permissions may refuse:
  // then true unless the bits it shows go beyond most.
  bool set_mode(mode_t mode, mode_t most);
  void name_is(std::string name);  // the new file's name in the folder, "" for none

  FileSystem& fs_;
  std::string folder_;
  std::string base_;       // the target's name in its folder
  std::string rename_to_;  // the same, as the folder's entry spells it
  std::string prefix_;     // new_file_prefix(base_, tag)
  ReplaceHooks hooks_;
  FsFd dir_;
  FsFd file_;
  std::string name_;  // the new file's name while it has one that is ours to remove
  std::string path_;  // the same, as announced
  uid_t owner_ = static_cast<uid_t>(-1);
  gid_t group_ = static_cast<gid_t>(-1);
  struct stat old_ {};
  mode_t bits_ = 07777;
  std::vector<std::string> not_kept_;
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
// Returns those that could not be removed, each as "PATH (reason)".
std::vector<std::string> remove_leftovers(FileSystem& fs, const std::string& target,
                                          std::string_view tag);

}  // namespace kvt

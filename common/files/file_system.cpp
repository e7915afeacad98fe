/*
 * Passes most calls of the seam straight to the system and adds code where one system call is not
 * enough. acl_get and acl_set translate between AclEntry lists and libacl's own objects, while
 * xattr_action asks libattr. Both libraries are looked up once per process. Where a needed
 * function is not found, lists are handled through the mode bits and the attribute
 * system.posix_acl_access, and attribute names by a fixed rule. Helpers that take both fd and path
 * use path only where fd is negative. Callers read errno after a failure, so cleanup must not
 * disturb it.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>

#include "system/platform.h"
#include "system/write_all.h"

#if KVT_HAVE_XATTR
#include <sys/xattr.h>
#endif
#if KVT_HAVE_LIBACL || KVT_HAVE_LIBATTR
#include <dlfcn.h>
#endif
#if KVT_HAVE_LIBATTR
#include <attr/libattr.h>
#endif
#if KVT_HAVE_LIBACL
#include <acl/libacl.h>
#include <sys/acl.h>
#endif

namespace kvt {

int SystemFileSystem::openat(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
int SystemFileSystem::close(int fd) { return ::close(fd); }
int SystemFileSystem::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int SystemFileSystem::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SystemFileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int SystemFileSystem::faccessat(int dir_fd, const char* path, int mode, int flags) {
  return ::faccessat(dir_fd, path, mode, flags);
}
int SystemFileSystem::fcntl(int fd, int command, int arg) { return ::fcntl(fd, command, arg); }
int SystemFileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
ssize_t SystemFileSystem::read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
ssize_t SystemFileSystem::pread(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}
int SystemFileSystem::realpath(const char* path, std::string* resolved) {
  // Given a null buffer, the C library allocates the result with malloc, so it has to go back
  // through free. On failure *resolved keeps its old value.
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(path, nullptr), &std::free);
  if (!r) return -1;
  *resolved = r.get();
  return 0;
}
int SystemFileSystem::read_folder(const char* path,
                                  const std::function<void(const char* name)>& each) {
  // The handle closes the folder on each way out, also when the callback throws.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path), ::closedir);
  if (!d) return -1;
  // readdir tells its end from its failure only by errno.
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    // The name lies in storage that the next readdir may overwrite, so a callback has to copy what
    // it wants to keep.
    each(e->d_name);
    // The callback may have left errno set by a failed call of its own. Without this reset, a
    // normal end of the folder would then be reported as -1.
    errno = 0;
  }
  return errno == 0 ? 0 : -1;
}
int SystemFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int SystemFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
bool SystemFileSystem::write_all(int fd, const void* data, std::size_t size) {
  // The namespace is needed: a plain write_all would find this member first and call itself
  // without end.
  return kvt::write_all(fd, data, size);
}
int SystemFileSystem::fsync(int fd) { return ::fsync(fd); }
int SystemFileSystem::linkat(int old_dir_fd, const char* old_path, int new_dir_fd,
                             const char* new_path, int flags) {
  return ::linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}
int SystemFileSystem::renameat(int old_dir_fd, const char* old_path, int new_dir_fd,
                               const char* new_path) {
  return ::renameat(old_dir_fd, old_path, new_dir_fd, new_path);
}
int SystemFileSystem::unlinkat(int dir_fd, const char* path, int flags) {
  return ::unlinkat(dir_fd, path, flags);
}

// The names come back as one run of null-terminated strings. With size 0 nothing is stored and the
// result is the length needed.
ssize_t SystemFileSystem::listxattr(const char* path, char* names, std::size_t size) {
#if KVT_HAVE_XATTR
  return ::listxattr(path, names, size);
#else
  (void)path, (void)names, (void)size;
  errno = ENOTSUP;
  return -1;
#endif
}
ssize_t SystemFileSystem::getxattr(const char* path, const char* name, void* value,
                                   std::size_t size) {
#if KVT_HAVE_XATTR
  return ::getxattr(path, name, value, size);
#else
  (void)path, (void)name, (void)value, (void)size;
  errno = ENOTSUP;
  return -1;
#endif
}
ssize_t SystemFileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
#if KVT_HAVE_XATTR
  return ::fgetxattr(fd, name, value, size);
#else
  (void)fd, (void)name, (void)value, (void)size;
  errno = ENOTSUP;
  return -1;
#endif
}
int SystemFileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
#if KVT_HAVE_XATTR
  // Flags of 0 create the attribute or replace the value it already has.
  return ::fsetxattr(fd, name, value, size, 0);
#else
  (void)fd, (void)name, (void)value, (void)size;
  errno = ENOTSUP;
  return -1;
#endif
}
namespace {

#if KVT_HAVE_LIBACL || KVT_HAVE_LIBATTR
// The libraries are loaded at the first rewrite that asks for them, not
// linked: a program that never rewrites a file (the viewer) never loads
// them, and no run pays for them at its start.
void* library(const char* soname) { return dlopen(soname, RTLD_LAZY | RTLD_LOCAL); }
// Function is deduced from the pointer being filled, whose type comes from the library's header by
// decltype, so no signature is written out by hand.
template <class Function>
void find(void* lib, const char* name, Function*& f) {
  // A null handle must not reach dlsym, which can take it as a request to search the libraries
  // already loaded. A missing library thus gives a null pointer, as a missing function does.
  f = lib == nullptr ? nullptr : reinterpret_cast<Function*>(dlsym(lib, name));
}
#endif

#if KVT_HAVE_LIBATTR
struct Libattr {
  decltype(&::attr_copy_action) attr_copy_action = nullptr;
};
const Libattr& libattr() {
  // Runs once, even with several threads calling. A failed lookup is remembered too and not tried
  // again.
  static const Libattr lib = [] {
    Libattr l;
    find(library("libattr.so.1"), "attr_copy_action", l.attr_copy_action);
    return l;
  }();
  return lib;
}
#endif

#if KVT_HAVE_LIBACL
// The calls of libacl used here, each found by its name.
// clang-format off
#define KVT_LIBACL_CALLS(CALL) \
  CALL(acl_get_fd) \
  CALL(acl_get_file) \
  CALL(acl_get_entry) \
  CALL(acl_get_tag_type) \
  CALL(acl_get_permset) \
  CALL(acl_get_qualifier) \
  CALL(acl_get_perm) \
  CALL(acl_free) \
  CALL(acl_init) \
  CALL(acl_create_entry) \
  CALL(acl_set_tag_type) \
  CALL(acl_clear_perms) \
  CALL(acl_set_qualifier) \
  CALL(acl_add_perm) \
  CALL(acl_valid) \
  CALL(acl_set_fd)
// clang-format on
struct Libacl {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration
#define KVT_LIBACL_MEMBER(name) decltype(&::name) name = nullptr;
  // Makes one null pointer per row, each named like its function, so a call through the table
  // reads like the plain libacl call.
  KVT_LIBACL_CALLS(KVT_LIBACL_MEMBER)
#undef KVT_LIBACL_MEMBER
  bool loaded = false;
};
// libacl, where the system has it; else loaded is false.
const Libacl& libacl() {
  static const Libacl lib = [] {
    Libacl l;
    void* so = library("libacl.so.1");
#define KVT_LIBACL_FIND(name) find(so, #name, l.name);
    KVT_LIBACL_CALLS(KVT_LIBACL_FIND)
#undef KVT_LIBACL_FIND
    l.loaded = true;
// One missing function marks the whole table as not loaded, so users test loaded once instead of
// each pointer.
#define KVT_LIBACL_LOADED(name) l.loaded = l.loaded && l.name != nullptr;
    KVT_LIBACL_CALLS(KVT_LIBACL_LOADED)
#undef KVT_LIBACL_LOADED
    return l;
  }();
  return lib;
}
#endif

}  // namespace

int SystemFileSystem::xattr_action(const char* name) {
#if KVT_HAVE_LIBATTR
  // The library's answer comes first because it follows the system's own list; the rule below
  // serves only where the function was not found.
  if (libattr().attr_copy_action != nullptr) return libattr().attr_copy_action(name, nullptr);
#endif
  // What /etc/xattr.conf says of Linux's names everywhere: the access
  // control lists are permissions, and the kernel alone writes security.evm.
  const std::string_view n(name);
  if (n == "security.evm") return 1;
  // For example, "system.posix_acl_access" gives 2 and "user.comment" gives 0.
  return n.starts_with("system.") ? 2 : 0;
}

namespace {

// The three entries the mode bits of the file fd or path stand for.
int mode_entries(int fd, const char* path, std::vector<AclEntry>* acl) {
  struct stat st {};
  // A mode of 0640 becomes perms 6, 4 and 0. The set-id and sticky bits have no place in a list
  // and are dropped here. If the stat fails, *acl is left as it was.
  if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path, &st)) != 0) return -1;
  *acl = {{AclEntry::Tag::owner, 0, (st.st_mode >> 6) & 7u},
          {AclEntry::Tag::owning_group, 0, (st.st_mode >> 3) & 7u},
          {AclEntry::Tag::others, 0, st.st_mode & 7u}};
  return 0;
}

// Without libacl, a file that has a list (Linux keeps it as an attribute)
// is one whose list cannot be read: never taken for its mode bits alone,
// whose group bits are the list's mask.
int without_libacl(int fd, const char* path, std::vector<AclEntry>* acl) {
#if KVT_HAVE_XATTR
  const char* const name = "system.posix_acl_access";
  // Size 0 asks only for the length, so no buffer is needed: a result of 0 or more means that the
  // attribute exists.
  if ((fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0) : ::getxattr(path, name, nullptr, 0)) >= 0) {
    errno = ENOTSUP;
    return -1;
  }
#endif
  return mode_entries(fd, path, acl);
}

// Without libacl, a list of the mode's three entries alone can still be
// given: it is the file's list taken away (Linux keeps it as an attribute)
// and those bits set. A file that inherited its folder's default list must
// not keep entries the file it replaces lacked.
int plain_list_without_libacl(int fd, const std::vector<AclEntry>& acl) {
  // This check comes before any change, so a list that cannot be given leaves the file as it was.
  if (std::any_of(acl.begin(), acl.end(), [](const AclEntry& e) {
        return e.tag != AclEntry::Tag::owner && e.tag != AclEntry::Tag::owning_group &&
               e.tag != AclEntry::Tag::others;
      })) {
    errno = ENOTSUP;
    return -1;
  }
#if KVT_HAVE_XATTR
  // ENODATA: it has no list; ENOTSUP: its file system keeps none.
  if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
    return -1;
#endif
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  // Keeps the set-user, set-group and sticky bits, and builds the nine permission bits anew from
  // the list.
  mode_t mode = st.st_mode & 07000;
  for (const AclEntry& e : acl) {
    const unsigned shift = e.tag == AclEntry::Tag::owner          ? 6
                           : e.tag == AclEntry::Tag::owning_group ? 3
                                                                  : 0;
    // Perms 6, 4 and 0 for owner, owning group and others give 0600 | 0040 | 0, which is 0640. A
    // tag that the list lacks leaves its three bits at zero.
    mode |= static_cast<mode_t>((e.perms & 7u) << shift);
  }
  // Comes after the list's removal: with a list in place, the group bits would set its mask and
  // not the owning group's entry.
  return ::fchmod(fd, mode);
}

#if KVT_HAVE_LIBACL

struct AclTag {
  acl_tag_t system;
  AclEntry::Tag ours;
};
// Read in both directions: acl_get searches by system tag, acl_set by ours. Each AclEntry::Tag
// needs a row, because acl_set uses the row it finds without testing for none.
constexpr AclTag acl_tags[] = {{ACL_USER_OBJ, AclEntry::Tag::owner},
                               {ACL_USER, AclEntry::Tag::user},
                               {ACL_GROUP_OBJ, AclEntry::Tag::owning_group},
                               {ACL_GROUP, AclEntry::Tag::group},
                               {ACL_MASK, AclEntry::Tag::mask},
                               {ACL_OTHER, AclEntry::Tag::others}};

// Calls through the table, so an AclHandle may hold a list only once libacl is known to be loaded.
struct AclFree {
  void operator()(void* p) const { libacl().acl_free(p); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

#endif

}  // namespace

int SystemFileSystem::acl_get(int fd, const char* path, std::vector<AclEntry>* acl) {
  // Entries are added as they are read, so after a failure *acl may hold part of a list; only a
  // result of 0 makes it usable.
  acl->clear();
#if KVT_HAVE_LIBACL
  const Libacl& L = libacl();
  if (!L.loaded) return without_libacl(fd, path, acl);
  AclHandle list(fd >= 0 ? L.acl_get_fd(fd) : L.acl_get_file(path, ACL_TYPE_ACCESS));
  // These two errors mean that lists are not supported, so the mode bits say everything. Any other
  // error stays a failure and is not passed off as a plain mode.
  if (!list) return errno == ENOTSUP || errno == ENOSYS ? mode_entries(fd, path, acl) : -1;
  acl_entry_t entry = nullptr;
  // The list itself remembers the position: the first call starts the walk and each later one
  // moves on by an entry.
  for (int which = ACL_FIRST_ENTRY; L.acl_get_entry(list.get(), which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permset = nullptr;
    if (L.acl_get_tag_type(entry, &tag) != 0 || L.acl_get_permset(entry, &permset) != 0) return -1;
    AclEntry e;
    const auto* known = std::find_if(std::begin(acl_tags), std::end(acl_tags),
                                     [&](const AclTag& t) { return t.system == tag; });
    if (known == std::end(acl_tags)) {
      errno = ENOTSUP;  // an entry POSIX.1e has no name for
      return -1;
    }
    e.tag = known->ours;
    // Only entries for a named user or group carry an id; for the others e.id stays 0.
    if (tag == ACL_USER || tag == ACL_GROUP) {
      // libacl hands out an allocated copy, which is read as the type that fits the tag and then
      // freed.
      void* id = L.acl_get_qualifier(entry);
      if (id == nullptr) return -1;
      e.id = tag == ACL_USER ? *static_cast<uid_t*>(id) : *static_cast<gid_t*>(id);
      L.acl_free(id);
    }
    // An entry with read and write but no execute gives 4 | 2 | 0, which is 6.
    e.perms = (L.acl_get_perm(permset, ACL_READ) == 1 ? 4u : 0u) |
              (L.acl_get_perm(permset, ACL_WRITE) == 1 ? 2u : 0u) |
              (L.acl_get_perm(permset, ACL_EXECUTE) == 1 ? 1u : 0u);
    acl->push_back(e);
  }
  return 0;
#else
  return without_libacl(fd, path, acl);
#endif
}

// The whole list is built in memory and given to the file in one call, so a failure while building
// leaves the file's list unchanged.
int SystemFileSystem::acl_set(int fd, const std::vector<AclEntry>& acl) {
#if KVT_HAVE_LIBACL
  const Libacl& L = libacl();
  if (!L.loaded) return plain_list_without_libacl(fd, acl);
  acl_t list = L.acl_init(static_cast<int>(acl.size()));
  if (list == nullptr) return -1;
  // acl_create_entry may move the list, so it is freed by hand.
  auto made = [&]() {
    for (const AclEntry& e : acl) {
      acl_entry_t entry = nullptr;
      acl_permset_t permset = nullptr;
      const auto* known = std::find_if(std::begin(acl_tags), std::end(acl_tags),
                                       [&](const AclTag& t) { return t.ours == e.tag; });
      if (L.acl_create_entry(&list, &entry) != 0 || L.acl_set_tag_type(entry, known->system) != 0 ||
          L.acl_get_permset(entry, &permset) != 0 || L.acl_clear_perms(permset) != 0)
        return false;
      // acl_set_qualifier reads the id through an untyped pointer, so it needs a variable of
      // exactly the type the tag calls for.
      const uid_t uid = e.id;
      const gid_t gid = e.id;
      if ((e.tag == AclEntry::Tag::user && L.acl_set_qualifier(entry, &uid) != 0) ||
          (e.tag == AclEntry::Tag::group && L.acl_set_qualifier(entry, &gid) != 0))
        return false;
      if (((e.perms & 4u) != 0 && L.acl_add_perm(permset, ACL_READ) != 0) ||
          ((e.perms & 2u) != 0 && L.acl_add_perm(permset, ACL_WRITE) != 0) ||
          ((e.perms & 1u) != 0 && L.acl_add_perm(permset, ACL_EXECUTE) != 0))
        return false;
    }
    // Refuses an incomplete or contradictory list before it reaches the file, such as one with a
    // named user but no mask.
    return L.acl_valid(list) == 0;
  };
  const int result = made() ? L.acl_set_fd(fd, list) : -1;
  // acl_free may change errno, so the reason for a failure is kept across it.
  const int err = errno;
  L.acl_free(list);
  errno = err;
  return result;
#else
  return plain_list_without_libacl(fd, acl);
#endif
}

FileSystem& system_file_system() {
  // Made at the first call, so static objects in other files can use it while they are being
  // constructed.
  static SystemFileSystem system;
  return system;
}

}  // namespace kvt

/*
 * Turns a requested name into a path on disk, one component at a time. resolve_name tries the
 * likely spellings first and reads the folder only when none of them exists. It returns either a
 * path, which may name nothing, or several matches with path left empty.
 */
#include "files/name_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "ascii_case.h"

namespace kvt {
namespace {

// lstat does not follow links, so a symbolic link counts even if its target is missing.
bool exists(FileSystem& fs, const std::string& path) {
  struct stat st;
  return fs.lstat(path.c_str(), &st) == 0;
}

// The entries of folder dir that match component ignoring case, sorted.
// A folder that cannot be read, or only in part, offers what it gave.
std::vector<std::string> find_in_folder(FileSystem& fs, const std::string& dir,
                                        const std::string& component) {
  std::vector<std::string> found;
  (void)fs.read_folder(dir.c_str(), [&](const char* name) {
    if (equal_ignoring_ascii_case(name, component)) found.emplace_back(name);
  });
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string join_path(const std::string& dir, const std::string& entry) {
  if (dir.empty()) return entry;
  return dir.back() == '/' ? dir + entry : dir + '/' + entry;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Without a slash, rfind gives npos, and adding 1 wraps to 0: the whole name is returned.
std::string name_in_folder(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ResolvedName resolve_name(const FileRequest& request, FileSystem& fs) {
  // The two spellings differ only in letters, so their components line up.
  const std::string& upper = request.file_name;
  // Both spellings are cut at the same offsets, so a typed name of another length is not used.
  const std::string& typed = request.typed.size() == upper.size() ? request.typed : upper;
  ResolvedName r;
  std::string resolved = !upper.empty() && upper[0] == '/' ? "/" : "";
  std::size_t pos = resolved.size();
  while (true) {
    const std::size_t end = std::min(upper.find('/', pos), upper.size());
    const bool last = end == upper.size();
    const std::string as_upper = upper.substr(pos, end - pos);
    const std::string as_typed = typed.substr(pos, end - pos);
    std::optional<std::string> chosen;
    // Empty components, as in "a//b", and the two dot names are taken as they stand, without a
    // lookup.
    if (as_typed.empty() || as_typed == "." || as_typed == "..") chosen = as_typed;
    std::vector<std::string> tries = {as_typed};
    if (last && request.extension_added && as_typed.size() >= 4) {
      std::string small = as_typed;
      // With an added extension, "Font.TTF" is also tried as "Font.ttf".
      std::transform(small.end() - 4, small.end(), small.end() - 4, lower_ascii);
      tries.push_back(small);
    }
    tries.push_back(as_upper);
    for (const std::string& t : tries) {
      if (!chosen && exists(fs, join_path(resolved, t))) chosen = t;
    }
    if (!chosen) {
      std::vector<std::string> found =
          find_in_folder(fs, resolved.empty() ? "." : resolved, as_upper);
      if (found.size() > 1) {
        for (const std::string& f : found) r.matches.push_back(join_path(resolved, f));
        return r;
      }
      // With no match the upper-case spelling stands, and the caller's open finds the file
      // missing.
      chosen = found.empty() ? as_upper : found.front();
    }
    resolved = join_path(resolved, *chosen);
    if (last) {
      r.path = resolved;
      return r;
    }
    pos = end + 1;
  }
}

}  // namespace kvt

// Finding the file a typed name stands for, on a file system whose names
// differ in case: the spelling typed first, then the upper-cased one, and
// only then the one entry of its folder that matches regardless of case.
#pragma once

#include <string>
#include <vector>

#include "files/file_system.h"
#include "machine.h"

namespace kvt {

struct ResolvedName {
  std::string path;                  // the name on disk, when one was chosen
  std::vector<std::string> matches;  // else the names that match it equally well
};

// The path on disk the request stands for, component by component: the
// component as typed (for the last one, with the added extension in
// capitals, then in small letters); else as file_name spells it; else the
// one entry of its folder that equals it ignoring ASCII case. Several such
// entries make the name ambiguous. A component nothing matches is kept as
// file_name spells it. A lower-case name on disk, typed as it is, is thus
// found without reading its folder. Every look at the disk goes through fs.
ResolvedName resolve_name(const FileRequest& request, FileSystem& fs = system_file_system());

// dir and entry joined by one slash; entry alone where dir is "".
std::string join_path(const std::string& dir, const std::string& entry);

// The folder that holds path: "." for a bare name, "/" for one at the root.
std::string folder_of(const std::string& path);

// The last component of path, the name it has in folder_of(path).
std::string name_in_folder(const std::string& path);

}  // namespace kvt

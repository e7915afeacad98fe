// Files on a POSIX file system, the way the tools expect them: names that
// match regardless of case, and a replace that is all or nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "machine.h"

namespace kvt {

// The path on disk that name stands for. Each component matches exactly if
// it can; else the entry of its folder that equals it ignoring ASCII case,
// the bytewise smallest of them. A component nothing matches is kept as it is.
std::string resolve_name(const std::string& name);

// Opens the resolved name for reading and writing and reads up to
// buffer.size() bytes of it into buffer.
LoadResult load_into(const std::string& name, std::span<std::uint8_t> buffer);

// A step of replace_atomically that tests can make fail.
enum class ReplaceStep { none, create, write, sync, rename };

// Calls hooks.on_temp_file(path) once the new file exists and
// hooks.on_temp_file("") once it is gone or renamed, so a signal handler can
// remove a half-written file.
struct ReplaceHooks {
  ReplaceStep fail_at = ReplaceStep::none;
  std::function<void(const char* path)> on_temp_file;
};

// Writes header and data to a new file beside target (a symbolic link's
// target, followed), flushes it to disk, gives it the target's permission
// bits and renames it over the target. On failure the target is untouched,
// the new file removed, and the reason returned.
std::optional<std::string> replace_atomically(const std::string& target,
                                              std::span<const std::uint8_t> header,
                                              std::span<const std::uint8_t> data,
                                              const ReplaceHooks& hooks = {});

}  // namespace kvt

// Turning the command tail into the name of the file a tool works on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvt {

// Takes the first word of the command tail (words end at a space, a zero
// byte or a carriage return; leading spaces and zero bytes are skipped),
// upper-cases the letters a to z and appends default_extension (".KVT",
// ".FNT") unless the fourth character from the end is a full stop.
// Returns nothing when the tail holds no name.
std::optional<std::string> parse_file_name(std::string_view tail,
                                           std::string_view default_extension);

// The same word as the user typed it, letters unchanged, with
// default_extension appended where parse_file_name appends it. On a file
// system whose names differ in case, this is the spelling to try first.
struct TypedName {
  std::string name;
  bool extension_added = false;
};
std::optional<TypedName> typed_file_name(std::string_view tail, std::string_view default_extension);

}  // namespace kvt

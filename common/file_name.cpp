#include "file_name.h"

namespace kvt {

std::optional<std::string> parse_file_name(std::string_view tail,
                                           std::string_view default_extension) {
  std::size_t pos = 0;
  while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\0')) ++pos;
  if (pos == tail.size() || tail[pos] == '\r') return std::nullopt;

  std::string name;
  for (; pos < tail.size(); ++pos) {
    char c = tail[pos];
    if (c == '\r' || c == '\0' || c == ' ') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name.push_back(c);
  }
  // Only a three-letter extension counts as one; "A.B" still gets the default.
  const bool has_extension = name.size() >= 4 && name[name.size() - 4] == '.';
  if (!has_extension) name.append(default_extension);
  return name;
}

}  // namespace kvt

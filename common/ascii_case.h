// Case that ignores the locale: file names and format names are compared
// and folded in ASCII alone, so that no locale (a Turkish one's dotless i)
// changes which file or format a name means.
#pragma once

#include <string>
#include <string_view>

namespace kvt {

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline std::string lowered_ascii(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = lower_ascii(c);
  return l;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

}  // namespace kvt

#include "code_page.h"

#include <algorithm>
#include <vector>

#include "ascii_case.h"

namespace kvt::conv {
namespace {

const CodePage pages[] = {
#include "code_page_data.inc"
};

// Name without case, "-" or "_": "ISO-8859-5" and "iso8859_5" alike.
std::string folded(std::string_view s) {
  std::string f;
  for (char c : s) {
    if (c == '-' || c == '_') continue;
    f += lower_ascii(c);
  }
  return f;
}

// Characters that a font draws alike, each group one set of twins: where a
// font lacks one it is drawn with another (the pointers the PC's code page
// has and Unicode's geometric shapes give, letters that Unicode has twice
// for compatibility, spaces).
constexpr char32_t twin_groups[][4] = {
    {0x25BA, 0x25B6, 0x25B8},  // black pointer to the right
    {0x25C4, 0x25C0, 0x25C2},  // black pointer to the left
    {0x00B5, 0x03BC},          // micro sign, Greek mu
    {0x2126, 0x03A9},          // ohm sign, Greek Omega
    {0x212B, 0x00C5},          // angstrom sign, A with ring
    {0x2206, 0x0394},          // increment, Greek Delta
    {0x2211, 0x03A3},          // n-ary sum, Greek Sigma
    {0x220F, 0x03A0},          // n-ary product, Greek Pi
    {0x2219, 0x00B7, 0x22C5},  // bullet operator, middle dot, dot operator
    {0x00A0, 0x0020},          // no-break space, space
    {0x2212, 0x002D},          // minus sign, hyphen-minus
    {0x2010, 0x2011, 0x002D},  // hyphen, non-breaking hyphen
    {0x25A0, 0x25AA},          // black square, small black square
};

}  // namespace

bool CodePage::asks_for(std::uint8_t code) const {
  const char32_t u = unicode[code];
  return u != no_character && u >= 0x20 && (u < 0x7F || u >= 0xA0);
}

std::optional<std::uint8_t> CodePage::code_of(char32_t u) const {
  for (unsigned c = 0; c < 256; ++c)
    if (unicode[c] == u) return static_cast<std::uint8_t>(c);
  return std::nullopt;
}

std::span<const CodePage> code_pages() { return pages; }

const CodePage* find_code_page(std::string_view name) {
  const std::string want = folded(name);
  for (const CodePage& p : pages) {
    if (folded(p.name) == want) return &p;
    std::string_view a = p.aliases;
    while (!a.empty()) {
      const std::size_t space = std::min(a.find(' '), a.size());
      if (folded(a.substr(0, space)) == want) return &p;
      a.remove_prefix(std::min(space + 1, a.size()));
    }
  }
  return nullptr;
}

const CodePage* find_xlfd_code_page(std::string_view registry, std::string_view encoding) {
  for (const CodePage& p : pages)
    if (folded(p.xlfd_registry) == folded(registry) && folded(p.xlfd_encoding) == folded(encoding))
      return &p;
  return nullptr;
}

std::string code_page_names() {
  std::string s;
  for (const CodePage& p : pages) {
    s += std::string(p.name);
    if (p.name == "iso8859-1") s += " (latin1)";
    s += ", ";
  }
  return s + "none";
}

std::span<const char32_t> twins_of(char32_t u) {
  for (const auto& group : twin_groups) {
    const auto end = std::find(std::begin(group), std::end(group), char32_t{0});
    if (std::find(std::begin(group), end, u) != end)
      return std::span<const char32_t>(std::begin(group), end);
  }
  return {};
}

}  // namespace kvt::conv

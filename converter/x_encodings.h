// How an X font's glyphs (BDF or PCF) get their characters: its
// CHARSET_REGISTRY and CHARSET_ENCODING say which set its encodings are
// in. Unicode where they say ISO10646 or nothing; a code page kvtconv knows
// is read through it into Unicode; any other set's glyphs go by their
// codes, with a note.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "code_page.h"
#include "source_font.h"

namespace kvt::conv {

class XEncodings {
 public:
  // registry and encoding in capitals; have_registry false where the font
  // names none.
  XEncodings(SourceFont& out, bool have_registry, const std::string& registry,
             const std::string& encoding);
  // Glyph index has encoding code (-1 for none).
  void add(long long code, std::size_t index);
  // The range of the font's own codes, once every glyph is added.
  void finish();
  // The character a code of the font stands for, where it stands for one.
  std::optional<char32_t> character_of(long long code) const;

 private:
  SourceFont& out_;
  const CodePage* page_ = nullptr;
  long long lowest_ = 256;
  long long highest_ = -1;
};

}  // namespace kvt::conv

/*
 * Records an X font's codes in a SourceFont, whose table is filled in one of three ways that the
 * constructor settles: through a known code page, directly as Unicode, or not at all. The reader
 * then adds each glyph and calls finish last, as the range is only known then. The SourceFont is
 * held by reference and must outlive this object.
 */
#include "x_encodings.h"

namespace kvt::conv {

XEncodings::XEncodings(SourceFont& out, bool have_registry, const std::string& registry,
                       const std::string& encoding)
    : out_(out) {
  if (have_registry) {
    out_.registry = registry;
    out_.encoding = encoding;
  }
  page_ = have_registry ? find_xlfd_code_page(registry, encoding) : nullptr;
  out_.has_table = !have_registry || registry == "ISO10646" || page_ != nullptr;
  out_.code_page = page_;
  if (!out_.has_table)
    out_.notes.push_back("its encoding is " + registry + (encoding.empty() ? "" : "-" + encoding) +
                         ", which kvtconv does not know: glyphs are taken by their codes in it");
}

void XEncodings::add(long long code, std::size_t index) {
  if (code < 0) return;
  // Kept in every case, even where the code has no character or lies above 255.
  out_.code_entries.push_back({static_cast<char32_t>(code), static_cast<std::uint32_t>(index)});
  if (page_ != nullptr) {
    // A glyph at a control code or one the page leaves unassigned (X's
    // 8-bit fonts keep line-drawing symbols at 0 to 31) has no character
    // in the page, so none in the table.
    if (code <= 255 && page_->asks_for(static_cast<std::uint8_t>(code)))
      out_.unicode_entries.push_back(
          {page_->unicode[static_cast<std::size_t>(code)], static_cast<std::uint32_t>(index)});
  } else if (out_.has_table) {
    out_.unicode_entries.push_back(
        {static_cast<char32_t>(code), static_cast<std::uint32_t>(index)});
  }
  if (code > 255) {
    ++out_.beyond_own_codes;
    return;
  }
  auto& slot = out_.by_code[static_cast<std::size_t>(code)];
  // The first glyph added for a code keeps it; later ones do not replace it.
  if (slot < 0) slot = static_cast<std::int32_t>(index);
  lowest_ = std::min(lowest_, code);
  highest_ = std::max(highest_, code);
}

void XEncodings::finish() {
  // No code from 0 to 255 was added, so the range stays as it was.
  if (highest_ < 0) return;
  out_.own_first = static_cast<unsigned>(lowest_);
  // Gaps count as part of the range: lowest 32 and highest 126 give 95.
  out_.own_count = static_cast<unsigned>(highest_ - lowest_ + 1);
}

std::optional<char32_t> XEncodings::character_of(long long code) const {
  if (code < 0) return std::nullopt;
  if (page_ != nullptr) {
    // The range test must come first, as the cast to a byte would turn 321 into 65.
    if (code > 255 || !page_->asks_for(static_cast<std::uint8_t>(code))) return std::nullopt;
    return page_->unicode[static_cast<std::size_t>(code)];
  }
  // 0x10FFFF is the last Unicode code point.
  if (!out_.has_table || code > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(code);
}

}  // namespace kvt::conv

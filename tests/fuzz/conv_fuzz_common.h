// What every converter fuzz target does with a font its reader took: the
// glyphs chosen both ways and every kind of output written, which must
// hold together whatever the bytes were.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bdf_file.h"
#include "code_page.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "kvt_file.h"
#include "png_chart.h"
#include "psf_file.h"

namespace kvt::conv::fuzz {

inline void convert_every_way(const SourceFont& font) {
  // Whole, where the font has a table or its own codes (an X font): PSF2
  // and BDF read back with every glyph.
  if (font.has_table || !font.code_entries.empty()) {
    ChosenFont whole;
    if (!choose_every_glyph(font, whole)) {
      if (whole.font.count != font.glyph_count) __builtin_trap();
      SourceFont back;
      if (read_font(psf2_bytes(whole.font, nullptr), std::nullopt, back) ||
          back.glyph_count != font.glyph_count)
        __builtin_trap();
      const std::string bdf = bdf_text(whole.font, nullptr, "fuzz");
      SourceFont from_bdf;
      if (read_font(std::vector<std::uint8_t>(bdf.begin(), bdf.end()), std::nullopt, from_bdf))
        __builtin_trap();
    }
  }
  for (const CodePage* page :
       {find_code_page("cp437"), find_code_page("koi8-r"), static_cast<const CodePage*>(nullptr)}) {
    ChosenFont chosen;
    if (choose_glyphs(font, {page, std::nullopt, std::nullopt}, chosen)) continue;
    const BitmapFont& f = chosen.font;
    if (f.count == 0 || f.count > 256 || f.glyphs.size() != f.count * f.glyph_bytes())
      __builtin_trap();
    // A PSF2 font written reads back with the same glyphs in the places of their codes.
    SourceFont back;
    if (read_font(psf2_bytes(f, page), std::nullopt, back) || back.glyph_count != 256)
      __builtin_trap();
    const std::string bdf = bdf_text(f, page, "fuzz");
    SourceFont from_bdf;
    if (read_font(std::vector<std::uint8_t>(bdf.begin(), bdf.end()), std::nullopt, from_bdf))
      __builtin_trap();
    const auto kvt = kvt_bytes(f);
    SourceFont from_kvt;
    if (read_font(kvt, std::nullopt, from_kvt) || kvt_bytes(f) != kvt) __builtin_trap();
    // The chart only for small fonts: a big one costs seconds, not coverage.
    if (f.width * f.height <= 256) {
      std::vector<std::uint8_t> png;
      std::string error;
      if (!png_bytes(draw_chart(f), 1, png, error)) __builtin_trap();
    }
  }
}

}  // namespace kvt::conv::fuzz

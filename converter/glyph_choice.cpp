#include "glyph_choice.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace kvt::conv {
namespace {

std::string range_hint(const SourceFont& source) {
  std::string hint = "; choose which with --first and --count";
  if (source.has_table) hint += ", or through its Unicode table with --charset cp437 or latin1";
  return hint;
}

// The glyph of each of the font's codes through the code page: one pass
// over the table, each entry looked up among the (at most 256) characters
// wanted in a small hash table, so that the work grows with the table and
// never with its square.
std::vector<std::int32_t> glyphs_through_table(const SourceFont& source, const CodePage& page,
                                               const BitmapFont& font) {
  // 1,024 slots for at most 256 characters: a few probes each at most.
  constexpr std::size_t slots = 1024;
  struct Slot {
    char32_t unicode = 0;
    int index = -1;  // into the font, -1 for an empty slot
  };
  std::array<Slot, slots> wanted{};
  // Keeps bits 8 to 17 of the product, which scatters neighbouring characters: 65 goes to slot 485
  // and 66 to slot 351.
  auto home = [](char32_t u) { return (static_cast<std::size_t>(u) * 2654435761u >> 8) % slots; };
  // A code page gives every code its own character, so each is wanted once.
  for (unsigned i = 0; i < font.count; ++i) {
    const char32_t u = page.unicode[font.code(i)];
    std::size_t at = home(u);
    while (wanted[at].index >= 0) at = (at + 1) % slots;
    wanted[at] = {u, static_cast<int>(i)};
  }
  std::vector<std::int32_t> glyph_of(font.count, -1);
  for (const SourceFont::UnicodeEntry& e : source.unicode_entries) {
    // Ends at the first empty slot, which is bound to come since at least three quarters of the
    // slots stay empty.
    for (std::size_t at = home(e.unicode); wanted[at].index >= 0; at = (at + 1) % slots) {
      if (wanted[at].unicode != e.unicode) continue;
      std::int32_t& g = glyph_of[static_cast<std::size_t>(wanted[at].index)];
      // The first entry for a character wins; a later one finds g already set.
      if (g < 0) g = static_cast<std::int32_t>(e.glyph);
    }
  }
  return glyph_of;
}

// Where a code's character has no glyph, the glyph of its first twin the
// table has. The table is looked through only where a character is missing.
void find_twins(const SourceFont& source, const CodePage& page, const BitmapFont& font,
                std::vector<std::int32_t>& glyph_of, std::vector<TwinGlyph>& twins) {
  std::unordered_map<char32_t, std::uint32_t> first_glyph;
  for (unsigned i = 0; i < font.count; ++i) {
    if (glyph_of[i] >= 0 || !page.asks_for(font.code(i))) continue;
    const char32_t u = page.unicode[font.code(i)];
    for (char32_t twin : twins_of(u)) {
      if (twin == u) continue;
      if (first_glyph.empty())
        for (const SourceFont::UnicodeEntry& e : source.unicode_entries)
          first_glyph.try_emplace(e.unicode, e.glyph);
      const auto it = first_glyph.find(twin);
      if (it == first_glyph.end()) continue;
      glyph_of[i] = static_cast<std::int32_t>(it->second);
      twins.push_back({font.code(i), u, twin});
      break;
    }
  }
}

// Characters a font draws without ink: the spaces, and the blank braille
// pattern.
bool is_drawn_blank(char32_t u) {
  return u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x202F ||
         u == 0x205F || u == 0x2800 || u == 0x3000;
}

}  // namespace

FontError choose_glyphs(const SourceFont& source, const GlyphChoice& choice, ChosenFont& out) {
  if (source.width > max_glyph_size || source.height > max_glyph_size)
    return FontError::plain("its glyphs are " + std::to_string(source.width) + "x" +
                            std::to_string(source.height) +
                            " pixels; a KVT font's are at most 255 wide and 255 tall");
  const bool through_table = choice.code_page != nullptr && source.has_table;
  unsigned first = 0;
  unsigned count = 0;
  if (through_table) {
    first = choice.first.value_or(0);
    count = choice.count.value_or(max_glyphs - first);
  } else {
    if (source.beyond_own_codes > 0 && !choice.first && !choice.count) {
      if (source.glyph_count > max_glyphs)
        return FontError::plain("it has " + std::to_string(source.glyph_count) +
                                " glyphs, more than the 256 a KVT font holds" + range_hint(source));
      return FontError::plain(std::to_string(source.beyond_own_codes) +
                              " of its glyphs have codes above 255, which a KVT font has no "
                              "room for" +
                              range_hint(source));
    }
    first = choice.first.value_or(source.own_first);
    if (choice.count) {
      count = *choice.count;
    } else if (choice.first) {
      // From --first to the end of the source's own range.
      const unsigned into = (first - source.own_first) % 256;
      if (into >= source.own_count)
        return FontError::plain("it has no glyph at code " + std::to_string(first) +
                                " (its codes are " + std::to_string(source.own_first) + " to " +
                                std::to_string((source.own_first + source.own_count - 1) % 256) +
                                "); give --count to start there anyway");
      count = source.own_count - into;
    } else {
      count = source.own_count;
    }
  }
  if (count == 0) return FontError::plain("it has no glyphs to convert");

  BitmapFont& font = out.font;
  font.width = static_cast<std::uint8_t>(source.width);
  font.height = static_cast<std::uint8_t>(source.height);
  font.first_char = static_cast<std::uint8_t>(first);
  font.count = count;
  font.keeps_padding = source.keeps_padding;
  font.names = source.names;
  font.glyphs.assign(count * font.glyph_bytes(), 0);
  font.present.assign(count, false);
  out.through_code_page = through_table;
  out.missing.clear();
  out.blank_unlisted.clear();
  std::vector<std::int32_t> glyph_of(count, -1);
  out.twins.clear();
  if (through_table) {
    glyph_of = glyphs_through_table(source, *choice.code_page, font);
    find_twins(source, *choice.code_page, font, glyph_of, out.twins);
  } else {
    for (unsigned i = 0; i < count; ++i) glyph_of[i] = source.by_code[font.code(i)];
  }
  bool found_any = false;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t code = font.code(i);
    const std::int32_t g = glyph_of[i];
    if (g < 0 && through_table && choice.code_page->asks_for(code))
      out.missing.push_back({code, choice.code_page->unicode[code]});
    if (g < 0) continue;
    if (FontError e = source.draw(static_cast<std::size_t>(g), font.glyph(i))) return e;
    font.present[i] = true;
    found_any = true;
  }
  {
    std::vector<bool> used(source.glyph_count, false);
    for (const std::int32_t g : glyph_of)
      if (g >= 0 && !used[static_cast<std::size_t>(g)]) {
        used[static_cast<std::size_t>(g)] = true;
        ++out.used_glyphs;
      }
  }
  if (through_table && !found_any)
    return FontError::plain(
        "its Unicode table has none of the characters of " + std::string(choice.code_page->name) +
        " it was asked for; --charset none takes its glyphs in their own order");
  if (!found_any) {
    const unsigned last = (first + count - 1) % 256;
    return FontError::plain(
        "it has no glyph with a code from " + std::to_string(first) + " to " +
        std::to_string(last) +
        (source.own_count > 0
             ? " (its codes are " + std::to_string(source.own_first) + " to " +
                   std::to_string((source.own_first + source.own_count - 1) % 256) + ")"
             : " (its codes are all above 255)") +
        (source.has_table ? "; --charset cp437 or another takes them through its Unicode table"
                          : ""));
  }
  // A font without a table that a code page gives characters: a blank
  // glyph for a character that is not drawn blank is one the font lacks
  // (a KVT font made from a font without it), so a table written leaves
  // it out; unless no glyph has ink.
  // A font all of whose glyphs are blank lacked nothing it could show: its
  // blanks are what it has, and stay.
  const bool any_ink =
      std::any_of(font.glyphs.begin(), font.glyphs.end(), [](std::uint8_t b) { return b != 0; });
  if (!through_table && choice.code_page != nullptr && any_ink) {
    const std::size_t bytes = font.glyph_bytes();
    for (unsigned i = 0; i < count; ++i) {
      const std::uint8_t code = font.code(i);
      if (!font.present[i] || !choice.code_page->asks_for(code) ||
          is_drawn_blank(choice.code_page->unicode[code]))
        continue;
      const auto g = font.glyph(i);
      if (std::any_of(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(bytes),
                      [](std::uint8_t b) { return b != 0; }))
        continue;
      font.present[i] = false;
      out.blank_unlisted.push_back({code, choice.code_page->unicode[code]});
    }
  }
  return {};
}

FontError choose_every_glyph(const SourceFont& source, ChosenFont& out) {
  if (source.width > max_glyph_size || source.height > max_glyph_size)
    return FontError::plain("its glyphs are " + std::to_string(source.width) + "x" +
                            std::to_string(source.height) +
                            " pixels; kvtconv converts glyphs of at most 255x255");
  if (source.glyph_count == 0) return FontError::plain("it has no glyphs to convert");
  BitmapFont& font = out.font;
  font.width = static_cast<std::uint8_t>(source.width);
  font.height = static_cast<std::uint8_t>(source.height);
  font.first_char = 0;
  font.count = static_cast<unsigned>(source.glyph_count);
  font.keeps_padding = source.keeps_padding;
  font.glyphs.assign(source.glyph_count * font.glyph_bytes(), 0);
  font.present.assign(source.glyph_count, true);
  font.widths = source.widths;
  font.names = source.names;
  font.characters.assign(source.glyph_count, {});
  out.through_code_page = false;
  out.missing.clear();
  out.twins.clear();
  out.blank_unlisted.clear();
  out.used_glyphs = source.glyph_count;
  for (std::size_t g = 0; g < source.glyph_count; ++g)
    if (FontError e = source.draw(g, font.glyph(static_cast<unsigned>(g)))) return e;
  if (!source.has_table) {
    // An X font in a set of its own: its glyphs under their codes.
    font.characters.clear();
    font.own_codes.assign(source.glyph_count, {});
    font.registry = source.registry.empty() ? "FontSpecific" : source.registry;
    font.encoding = source.registry.empty() ? "0" : source.encoding;
    for (const SourceFont::UnicodeEntry& e : source.code_entries)
      if (e.glyph < source.glyph_count) font.own_codes[e.glyph].push_back(e.unicode);
    return {};
  }
  std::unordered_map<char32_t, std::uint32_t> taken;
  for (const SourceFont::UnicodeEntry& e : source.unicode_entries) {
    const char32_t u = e.unicode;
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || e.glyph >= source.glyph_count) continue;
    if (!taken.try_emplace(u, e.glyph).second) continue;
    font.characters[e.glyph].push_back(u);
  }
  return {};
}

}  // namespace kvt::conv

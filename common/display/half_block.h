// The half-block rule: two stacked pixels as one cell, the way both cell
// displays (a terminal emulator's and the Linux console's) draw them.
#pragma once

#include <cstdint>

namespace kvt {

inline constexpr char32_t upper_half_block = U'\u2580';
inline constexpr char32_t lower_half_block = U'\u2584';
inline constexpr char32_t full_block = U'\u2588';

// The symbol of one cell and the two pixels (palette bytes) it shows: the
// one its symbol is drawn in and the one behind it. A background of 0 is
// black; so is everything of a blank cell (a space).
struct HalfBlock {
  char32_t symbol;
  std::uint8_t text;
  std::uint8_t background;
  bool operator==(const HalfBlock&) const = default;
};

// The cell of pixel top over pixel bottom, 0 being unlit. A display shows a
// lit pixel as text in text_colour(pixel), and backs(colour) says whether
// its backgrounds show that colour exactly. A lit pixel alone is a half
// block on black; two that look alike a full block. Of two that differ,
// the one whose colour a background shows exactly goes behind, the bottom
// one where both may; where neither may, the bottom one goes behind in the
// nearest colour the display has there.
template <typename TextColour, typename Backs>
constexpr HalfBlock half_block(std::uint8_t top, std::uint8_t bottom, TextColour text_colour,
                               Backs backs) {
  if (top == 0 && bottom == 0) return {U' ', 0, 0};
  if (bottom == 0) return {upper_half_block, top, 0};
  if (top == 0) return {lower_half_block, bottom, 0};
  const auto t = text_colour(top);
  const auto b = text_colour(bottom);
  if (t == b) return {full_block, top, 0};
  if (!backs(b) && backs(t)) return {lower_half_block, bottom, top};
  return {upper_half_block, top, bottom};
}

// The same where every palette colour shows as itself, as text and behind it.
constexpr HalfBlock half_block(std::uint8_t top, std::uint8_t bottom) {
  return half_block(
      top, bottom, [](std::uint8_t p) { return p; }, [](std::uint8_t) { return true; });
}

}  // namespace kvt

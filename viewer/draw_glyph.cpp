#include "draw_glyph.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVT_HAVE_AVX2_PATH 1
#endif

namespace kvt {
namespace {

// Every glyph byte becomes eight pixels at once: the 1 bits take the ink and
// the 0 bits keep what the screen held. No branch depends on the glyph's
// bits, which would mispredict on every other one.

using Masks = std::array<std::uint64_t, 256>;

// For each byte value, 0xFF in the pixel bytes its 1 bits cover, in screen
// order: the most significant bit is the first byte in memory.
constexpr Masks make_bit_masks() {
  Masks t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k)
      if (v & (0x80u >> k)) t[v] |= std::uint64_t{0xFF} << (8 * k);  // little-endian
  return t;
}
constexpr Masks bit_masks = make_bit_masks();

inline void blend_byte(std::uint8_t* dst, std::uint8_t bits, std::uint64_t ink_bytes) {
  const std::uint64_t mask = bit_masks[bits];
  std::uint64_t pixels;
  std::memcpy(&pixels, dst, 8);
  pixels = (pixels & ~mask) | (ink_bytes & mask);
  std::memcpy(dst, &pixels, 8);
}

// Two glyph bytes, sixteen pixels, in one vector.
using Pixels16 = std::uint64_t __attribute__((vector_size(16)));

inline void blend_two_bytes(std::uint8_t* dst, const std::uint8_t* bits, std::uint64_t ink_bytes) {
  const Pixels16 mask = {bit_masks[bits[0]], bit_masks[bits[1]]};
  const Pixels16 ink = {ink_bytes, ink_bytes};
  Pixels16 pixels;
  std::memcpy(&pixels, dst, 16);
  pixels = (pixels & ~mask) | (ink & mask);
  std::memcpy(dst, &pixels, 16);
}

// Rows of row_bytes glyph bytes, each 320 pixels below the last. A row
// width known at compile time lets the compiler unroll the row.
template <std::size_t row_bytes>
void blend_rows(std::uint8_t* dst, const std::uint8_t* in, std::size_t rows,
                std::uint64_t ink_bytes) {
#pragma GCC unroll 8
  for (std::size_t row = 0; row < rows; ++row, dst += Screen::width, in += row_bytes) {
    std::size_t b = 0;
    for (; b + 2 <= row_bytes; b += 2) blend_two_bytes(dst + 8 * b, in + b, ink_bytes);
    if (b < row_bytes) blend_byte(dst + 8 * b, in[b], ink_bytes);
  }
}

void blend_rows_any(std::uint8_t* dst, const std::uint8_t* in, std::size_t rows,
                    std::size_t row_bytes, std::uint64_t ink_bytes) {
  for (std::size_t row = 0; row < rows; ++row, dst += Screen::width, in += row_bytes) {
    std::size_t b = 0;
    for (; b + 2 <= row_bytes; b += 2) blend_two_bytes(dst + 8 * b, in + b, ink_bytes);
    if (b < row_bytes) blend_byte(dst + 8 * b, in[b], ink_bytes);
  }
}

#ifdef KVT_HAVE_AVX2_PATH
// Where the processor has AVX2, the masks of four glyph bytes (32 pixels)
// are made in a register, with no table, and blended in one store: a chart
// of 32-pixel glyphs costs about half of what the table way does.

#define KVT_AVX2 __attribute__((target("avx2"), always_inline)) inline

KVT_AVX2 __m256i bit_select_32() {
  return _mm256_set1_epi64x(static_cast<long long>(0x0102040810204080ull));
}

KVT_AVX2 void blend_four_bytes_avx2(std::uint8_t* dst, const std::uint8_t* bits, __m256i ink) {
  // Byte k of the four to all eight pixel bytes it covers, then each pixel
  // byte keeps its own bit.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  std::int32_t four;
  std::memcpy(&four, bits, 4);
  const __m256i select = bit_select_32();
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(four), spread);
  const __m256i mask = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, select), select);
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(pixels, ink, mask));
}

KVT_AVX2 void blend_two_bytes_avx2(std::uint8_t* dst, const std::uint8_t* bits, __m128i ink) {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  std::int16_t two;
  std::memcpy(&two, bits, 2);
  const __m128i select = _mm256_castsi256_si128(bit_select_32());
  const __m128i bytes = _mm_shuffle_epi8(_mm_set1_epi16(two), spread);
  const __m128i mask = _mm_cmpeq_epi8(_mm_and_si128(bytes, select), select);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(pixels, ink, mask));
}

template <std::size_t fixed_row_bytes>
__attribute__((target("avx2"))) void blend_rows_avx2(std::uint8_t* dst, const std::uint8_t* in,
                                                     std::size_t rows, std::size_t any_row_bytes,
                                                     std::uint64_t ink_bytes) {
  const std::size_t row_bytes = fixed_row_bytes != 0 ? fixed_row_bytes : any_row_bytes;
  const __m256i ink = _mm256_set1_epi64x(static_cast<long long>(ink_bytes));
  for (std::size_t row = 0; row < rows; ++row, dst += Screen::width, in += row_bytes) {
    std::size_t b = 0;
    for (; b + 4 <= row_bytes; b += 4) blend_four_bytes_avx2(dst + 8 * b, in + b, ink);
    if (b + 2 <= row_bytes) {
      blend_two_bytes_avx2(dst + 8 * b, in + b, _mm256_castsi256_si128(ink));
      b += 2;
    }
    if (b < row_bytes) blend_byte(dst + 8 * b, in[b], ink_bytes);
  }
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Whole rows, every byte of them in the font and every pixel in the window.
void blend_rows(std::uint8_t* dst, const std::uint8_t* in, std::size_t rows, std::size_t row_bytes,
                std::uint64_t ink_bytes) {
#ifdef KVT_HAVE_AVX2_PATH
  if (has_avx2()) {
    switch (row_bytes) {
      case 1:
        return blend_rows<1>(dst, in, rows, ink_bytes);
      case 2:
        return blend_rows_avx2<2>(dst, in, rows, 2, ink_bytes);
      case 3:
        return blend_rows_avx2<3>(dst, in, rows, 3, ink_bytes);
      case 4:
        return blend_rows_avx2<4>(dst, in, rows, 4, ink_bytes);
      default:
        return blend_rows_avx2<0>(dst, in, rows, row_bytes, ink_bytes);
    }
  }
#endif
  switch (row_bytes) {
    case 1:
      return blend_rows<1>(dst, in, rows, ink_bytes);
    case 2:
      return blend_rows<2>(dst, in, rows, ink_bytes);
    case 3:
      return blend_rows<3>(dst, in, rows, ink_bytes);
    case 4:
      return blend_rows<4>(dst, in, rows, ink_bytes);
    default:
      return blend_rows_any(dst, in, rows, row_bytes, ink_bytes);
  }
}

// A glyph that the end of the window or of the font cuts short. The rows
// that lie whole inside both go the usual way. Below them is at most one
// row that either end cuts, for past it nothing is drawn: that one byte by
// byte, and pixel by pixel for a byte that straddles the end of the window.
[[gnu::noinline]] void draw_cut_glyph(std::uint8_t* out, std::size_t row_start,
                                      std::span<const std::uint8_t> font, std::size_t src,
                                      std::size_t row_bytes, std::size_t height, std::uint8_t ink) {
  constexpr std::size_t window = Screen::window_bytes;
  const std::uint64_t ink_bytes = ink * 0x0101010101010101ull;
  // Missing bytes read as zero and draw nothing; below the window nothing shows.
  if (src >= font.size() || height == 0 || row_start >= window) return;
  const std::size_t held = std::min(font.size() - src, row_bytes * height);
  const std::uint8_t* in = font.data() + src;

  std::size_t rows = 0;
  if (row_start + 8 * row_bytes <= window) {
    rows = std::min(height, (window - row_start - 8 * row_bytes) / Screen::width + 1);
    if (held < row_bytes * height) rows = std::min(rows, held / row_bytes);
  }
  blend_rows(out + row_start, in, rows, row_bytes, ink_bytes);
  row_start += rows * Screen::width;
  in += rows * row_bytes;

  for (std::size_t at = rows * row_bytes; at < held && row_start < window;
       row_start += Screen::width) {
    const std::size_t row_end = std::min(at + row_bytes - at % row_bytes, held);
    for (std::size_t dst = row_start; at < row_end; ++at, ++in, dst += 8) {
      if (dst + 8 <= window) {
        blend_byte(out + dst, *in, ink_bytes);
      } else {
        for (std::size_t k = 0; k < 8 && dst + k < window; ++k)
          if ((*in & (0x80u >> k)) != 0) out[dst + k] = ink;
      }
    }
  }
}

// draw_glyph itself, inlined into the chart's loop too.
[[gnu::always_inline]] inline void draw(ViewerState& s, std::span<const std::uint8_t> font,
                                        Screen& screen, std::uint8_t c) {
  const FontHeader& h = s.header;
  const unsigned index = glyph_index(h, c);
  if (index < glyph_count(h.char_count)) {
    // Locals, not the state's fields: screen stores may alias any byte, so
    // the compiler would otherwise load each field again after every store.
    const std::uint8_t ink = s.ink;
    const std::size_t row_bytes = kvt::row_bytes(h.width);
    const std::size_t height = h.height;
    const std::size_t src = glyph_offset(h, index);
    const std::size_t row_start = std::size_t{Screen::width} * s.pen_y + s.pen_x;
    // The usual case: every byte of the glyph in the font, every pixel of
    // its last row inside the window.
    if (src + row_bytes * height <= font.size() &&
        row_start + height * Screen::width + 8 * row_bytes <=
            Screen::window_bytes + Screen::width) {
      std::uint8_t* dst = screen.bytes.data() + row_start;
      const std::uint64_t ink_bytes = ink * 0x0101010101010101ull;
      // Glyphs 8 pixels wide, the most common, without a call: for them
      // the call would cost as much as the drawing.
      if (row_bytes == 1)
        blend_rows<1>(dst, font.data() + src, height, ink_bytes);
      else
        blend_rows(dst, font.data() + src, height, row_bytes, ink_bytes);
    } else {
      draw_cut_glyph(screen.bytes.data(), row_start, font, src, row_bytes, height, ink);
    }
  }
  s.pen_x = static_cast<std::uint16_t>(s.pen_x + h.width);
}

}  // namespace

void draw_glyph(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
                std::uint8_t c) {
  draw(s, font, screen, c);
}

void draw_chart(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen) {
  std::uint8_t code = 32;
  for (int line = 0; line < 10; ++line) {
    for (int k = 0; k < 10; ++k) draw(s, font, screen, code++);
    s.pen_y = static_cast<std::uint16_t>(s.pen_y + s.header.height);
    s.pen_x = 0;
  }
  for (std::uint8_t c : {0x54, 0x68, 0x61, 0x6E, 0x78}) draw(s, font, screen, c);  // "Thanx"
}

}  // namespace kvt

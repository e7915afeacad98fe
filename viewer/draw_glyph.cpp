#include "draw_glyph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "system/platform.h"

#if KVT_HAVE_X86_CPU_FEATURES
#include <immintrin.h>
// The C library's header is written in C, whose boolean type C++ spells
// bool: g++ takes the C spelling as it is, clang (and clang-tidy) does not.
#ifdef __clang__
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace kvt {
namespace {

// Every glyph byte becomes eight pixels at once: the 1 bits take the ink and
// the 0 bits keep what the screen held. No branch depends on the glyph's
// bits, which would mispredict on every other one.
//
// A blender writes the pixels of n glyph bytes (n = 1, 2, 4 or 8, up to its
// word) given as a value: the leftmost byte in the low 8 bits, the next in
// bits 8 to 15, and so on. Values, not memory, so that no byte order enters:
// load_bits reads them from the font the same way on every machine.

template <std::size_t n>
std::uint64_t load_bits(const std::uint8_t* p) {
  static_assert(n == 1 || n == 2 || n == 4 || n == 8);
  if constexpr (n == 1) {
    return *p;
  } else {
    using Word = std::conditional_t<n == 2, std::uint16_t,
                                    std::conditional_t<n == 4, std::uint32_t, std::uint64_t>>;
    Word v;
    std::memcpy(&v, p, n);
    // The one place where the machine's byte order shows: on a big-endian
    // machine the first byte loaded is the word's most significant.
    if constexpr (std::endian::native == std::endian::big) {
      if constexpr (n == 2) v = __builtin_bswap16(v);
      if constexpr (n == 4) v = __builtin_bswap32(v);
      if constexpr (n == 8) v = __builtin_bswap64(v);
    }
    return v;
  }
}

// The portable way: for each byte value, 0xFF in the pixel bytes its 1 bits
// cover, stored as bytes in screen order (the most significant bit first),
// so that one 8-byte load of a mask lines up with the screen on any byte
// order.
using Masks = std::array<std::array<std::uint8_t, 8>, 256>;
constexpr Masks make_bit_masks() {
  Masks t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k) t[v][k] = (v & (0x80u >> k)) != 0 ? 0xFF : 0;
  return t;
}
alignas(64) constexpr Masks bit_masks = make_bit_masks();

inline std::uint64_t mask_of(std::uint64_t byte) {
  std::uint64_t m;
  std::memcpy(&m, bit_masks[byte & 0xFF].data(), 8);
  return m;
}

// Two glyph bytes, sixteen pixels, in one vector of the compiler's.
using Pixels16 = std::uint64_t __attribute__((vector_size(16)));

struct PortableBlender {
  static constexpr std::size_t word = 2;
  std::uint64_t ink;  // the ink in all eight bytes

  explicit PortableBlender(std::uint8_t i) : ink(i * 0x0101010101010101ull) {}

  void blend8(std::uint8_t* dst, std::uint64_t bits) const {
    const std::uint64_t mask = mask_of(bits);
    std::uint64_t pixels;
    std::memcpy(&pixels, dst, 8);
    pixels = (pixels & ~mask) | (ink & mask);
    std::memcpy(dst, &pixels, 8);
  }
  void blend16(std::uint8_t* dst, std::uint64_t bits) const {
    const Pixels16 mask = {mask_of(bits), mask_of(bits >> 8)};
    const Pixels16 inks = {ink, ink};
    Pixels16 pixels;
    std::memcpy(&pixels, dst, 16);
    pixels = (pixels & ~mask) | (inks & mask);
    std::memcpy(dst, &pixels, 16);
  }
  template <std::size_t n>
  void blend(std::uint8_t* dst, std::uint64_t bits) const {
    if constexpr (n == 1) {
      blend8(dst, bits);
    } else {
      for (std::size_t i = 0; i < n; i += 2) blend16(dst + 8 * i, bits >> (8 * i));
    }
  }
};

#if KVT_HAVE_X86_CPU_FEATURES
// x86 is little-endian: a value's low byte is the vector's first.
static_assert(std::endian::native == std::endian::little);

// Where the processor has AVX2, the masks of four glyph bytes (32 pixels)
// are made in a register, with no table, and blended in one store: a chart
// of 32-pixel glyphs costs half of what the table way does.
struct Avx2Blender : PortableBlender {
  static constexpr std::size_t word = 4;
  using PortableBlender::PortableBlender;

  // Byte k of the value to all eight pixel bytes it covers, then each pixel
  // byte keeps its own bit.
  [[gnu::target("avx2")]] void blend16(std::uint8_t* dst, std::uint64_t bits) const {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i select = _mm_set1_epi64x(0x0102040810204080ll);
    const __m128i bytes =
        _mm_shuffle_epi8(_mm_set1_epi16(static_cast<std::int16_t>(bits & 0xFFFF)), spread);
    const __m128i mask = _mm_cmpeq_epi8(_mm_and_si128(bytes, select), select);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i inks = _mm_set1_epi8(static_cast<char>(ink & 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(pixels, inks, mask));
  }
  [[gnu::target("avx2")]] void blend32(std::uint8_t* dst, std::uint64_t bits) const {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i select = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<std::int32_t>(bits & 0xFFFFFFFF)), spread);
    const __m256i mask = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, select), select);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    const __m256i inks = _mm256_set1_epi8(static_cast<char>(ink & 0xFF));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(pixels, inks, mask));
  }
  template <std::size_t n>
  [[gnu::target("avx2")]] void blend(std::uint8_t* dst, std::uint64_t bits) const {
    if constexpr (n == 1) blend8(dst, bits);
    if constexpr (n == 2) blend16(dst, bits);
    if constexpr (n >= 4)
      for (std::size_t i = 0; i < n; i += 4) blend32(dst + 8 * i, bits >> (8 * i));
  }
};

// With AVX-512 (its byte and 128/256-bit forms), the bits become a mask
// register and the ink is stored through it: the 0 bits' pixels are neither
// read nor written, and eight glyph bytes (64 pixels) go in one store.
#define KVT_AVX512 gnu::target("avx512f,avx512bw,avx512vl")
struct Avx512Blender {
  static constexpr std::size_t word = 8;
  std::uint8_t ink;

  explicit Avx512Blender(std::uint8_t i) : ink(i) {}

  // The mask of the first 8 n pixels: pixel j is bit 7 - j % 8 of byte j / 8.
  // Each 16-pixel lane takes its two bytes, each byte spread to eight.
  [[KVT_AVX512]] static __m512i spread_bits(std::uint64_t bits) {
    const __m512i spread = _mm512_set_epi64(0x0707070707070707, 0x0606060606060606,  //
                                            0x0505050505050505, 0x0404040404040404,  //
                                            0x0303030303030303, 0x0202020202020202,  //
                                            0x0101010101010101, 0x0000000000000000);
    return _mm512_shuffle_epi8(_mm512_set1_epi64(static_cast<long long>(bits)), spread);
  }
  template <std::size_t n>
  [[KVT_AVX512]] void blend(std::uint8_t* dst, std::uint64_t bits) const {
    const __m512i select = _mm512_set1_epi64(0x0102040810204080ll);
    const __mmask64 lit = _mm512_test_epi8_mask(spread_bits(bits), select);
    if constexpr (n == 8) {
      _mm512_mask_storeu_epi8(dst, lit, _mm512_set1_epi8(static_cast<char>(ink)));
    } else if constexpr (n == 4) {
      _mm256_mask_storeu_epi8(dst, static_cast<__mmask32>(lit),
                              _mm256_set1_epi8(static_cast<char>(ink)));
    } else {
      _mm_mask_storeu_epi8(dst, static_cast<__mmask16>(lit & (n == 2 ? 0xFFFF : 0xFF)),
                           _mm_set1_epi8(static_cast<char>(ink)));
    }
  }
};
#endif

// Rows of row_bytes glyph bytes, each 320 pixels below the last, in words as
// wide as the blender takes. A row width known at compile time (fixed, else
// 0) lets the compiler unroll the row.
template <class Blender, std::size_t fixed>
void blend_rows(const Blender& b, std::uint8_t* dst, const std::uint8_t* in, std::size_t rows,
                std::size_t any_row_bytes) {
  const std::size_t row_bytes = fixed != 0 ? fixed : any_row_bytes;
#pragma GCC unroll 8
  for (std::size_t row = 0; row < rows; ++row, dst += Screen::width, in += row_bytes) {
    std::size_t i = 0;
    if constexpr (Blender::word >= 8)
      for (; i + 8 <= row_bytes; i += 8) b.template blend<8>(dst + 8 * i, load_bits<8>(in + i));
    if constexpr (Blender::word >= 4)
      for (; i + 4 <= row_bytes; i += 4) b.template blend<4>(dst + 8 * i, load_bits<4>(in + i));
    for (; i + 2 <= row_bytes; i += 2) b.template blend<2>(dst + 8 * i, load_bits<2>(in + i));
    if (i < row_bytes) b.template blend<1>(dst + 8 * i, in[i]);
  }
}

// Whole rows, every byte of them in the font and every pixel in the window.
template <class Blender>
void blend_glyph_rows(const Blender& b, std::uint8_t* dst, const std::uint8_t* in, std::size_t rows,
                      std::size_t row_bytes) {
  switch (row_bytes) {
    case 1:
      return blend_rows<Blender, 1>(b, dst, in, rows, 1);
    case 2:
      return blend_rows<Blender, 2>(b, dst, in, rows, 2);
    case 3:
      return blend_rows<Blender, 3>(b, dst, in, rows, 3);
    case 4:
      return blend_rows<Blender, 4>(b, dst, in, rows, 4);
    default:
      return blend_rows<Blender, 0>(b, dst, in, rows, row_bytes);
  }
}

// A glyph that the end of the window or of the font cuts short. The rows
// that lie whole inside both go the usual way. Below them is at most one
// row that either end cuts, for past it nothing is drawn: that one byte by
// byte, and pixel by pixel for a byte that straddles the end of the window.
template <class Blender>
void draw_cut_glyph(const Blender& b, std::uint8_t* out, std::size_t row_start,
                    std::span<const std::uint8_t> font, std::size_t src, std::size_t row_bytes,
                    std::size_t height, std::uint8_t ink) {
  constexpr std::size_t window = Screen::window_bytes;
  // Missing bytes read as zero and draw nothing; below the window nothing shows.
  if (src >= font.size() || height == 0 || row_start >= window) return;
  const std::size_t held = std::min(font.size() - src, row_bytes * height);
  const std::uint8_t* in = font.data() + src;

  std::size_t rows = 0;
  if (row_start + 8 * row_bytes <= window) {
    rows = std::min(height, (window - row_start - 8 * row_bytes) / Screen::width + 1);
    if (held < row_bytes * height) rows = std::min(rows, held / row_bytes);
  }
  blend_glyph_rows(b, out + row_start, in, rows, row_bytes);
  row_start += rows * Screen::width;
  in += rows * row_bytes;

  for (std::size_t at = rows * row_bytes; at < held && row_start < window;
       row_start += Screen::width) {
    const std::size_t row_end = std::min(at + row_bytes - at % row_bytes, held);
    for (std::size_t dst = row_start; at < row_end; ++at, ++in, dst += 8) {
      if (dst + 8 <= window) {
        b.template blend<1>(out + dst, *in);
      } else {
        for (std::size_t k = 0; k < 8 && dst + k < window; ++k)
          if ((*in & (0x80u >> k)) != 0) out[dst + k] = ink;
      }
    }
  }
}

// draw_glyph itself.
template <class Blender>
void draw(const Blender& b, ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
          std::uint8_t c) {
  const FontHeader& h = s.header;
  const unsigned index = glyph_index(h, c);
  if (index < glyph_count(h.char_count)) {
    // Locals, not the state's fields: screen stores may alias any byte, so
    // the compiler would otherwise load each field again after every store.
    const std::size_t row_bytes = kvt::row_bytes(h.width);
    const std::size_t height = h.height;
    const std::size_t src = glyph_offset(h, index);
    const std::size_t row_start = std::size_t{Screen::width} * s.pen_y + s.pen_x;
    // The usual case: every byte of the glyph in the font, every pixel of
    // its last row inside the window.
    if (src + row_bytes * height <= font.size() &&
        row_start + height * Screen::width + 8 * row_bytes <=
            Screen::window_bytes + Screen::width) {
      blend_glyph_rows(b, screen.bytes.data() + row_start, font.data() + src, height, row_bytes);
    } else {
      draw_cut_glyph(b, screen.bytes.data(), row_start, font, src, row_bytes, height, s.ink);
    }
  }
  s.pen_x = static_cast<std::uint16_t>(s.pen_x + h.width);
}

// A line of the chart: ten glyphs of consecutive codes side by side. The
// ink is one colour, so the screen ends the same whatever order the glyphs
// are drawn in: where glyphs of 8, 16 or 32 pixels touch without a gap, each
// pixel row of the line is drawn in one pass across all ten, their row bytes
// joined into the blender's widest words (eight 8-pixel glyphs in one
// 64-pixel store). A glyph missing from the font is drawn from zeros.
constexpr int line_glyphs = 10;
constexpr std::size_t max_glyph_bytes = std::size_t{32} * 255;
alignas(64) constexpr std::array<std::uint8_t, max_glyph_bytes> no_glyph{};

template <class Blender, std::size_t row_bytes>
void blend_line_rows(const Blender& b, std::uint8_t* dst,
                     const std::array<const std::uint8_t*, line_glyphs>& glyph, std::size_t rows) {
  // Glyphs a word holds, and the word's bytes.
  constexpr std::size_t per_word = Blender::word > row_bytes ? Blender::word / row_bytes : 1;
  constexpr std::size_t n = per_word * row_bytes;
  if constexpr (per_word == 1) {
    // Each glyph's row already fills the blender's words: glyph by glyph.
    for (int k = 0; k < line_glyphs; ++k)
      blend_rows<Blender, row_bytes>(b, dst + 8 * row_bytes * k, glyph[k], rows, row_bytes);
    return;
  }
  for (std::size_t at = 0; at < rows * row_bytes; at += row_bytes, dst += Screen::width) {
    int k = 0;
    {
      for (; k + static_cast<int>(per_word) <= line_glyphs; k += per_word) {
        std::uint64_t bits = 0;
        for (std::size_t g = 0; g < per_word; ++g)
          bits |= load_bits<row_bytes>(glyph[k + g] + at) << (8 * row_bytes * g);
        b.template blend<n>(dst + 8 * row_bytes * k, bits);
      }
      // Ten is two more than a multiple of four and of eight.
      if (k < line_glyphs) {
        const std::uint64_t bits = load_bits<row_bytes>(glyph[k] + at) |
                                   load_bits<row_bytes>(glyph[k + 1] + at) << (8 * row_bytes);
        b.template blend<2 * row_bytes>(dst + 8 * row_bytes * k, bits);
      }
    }
  }
}

template <class Blender>
void draw_line(const Blender& b, ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
               std::uint8_t code) {
  const FontHeader& h = s.header;
  const std::size_t row_bytes = kvt::row_bytes(h.width);
  const std::size_t height = h.height;
  const std::size_t row_start = std::size_t{Screen::width} * s.pen_y + s.pen_x;
  const std::size_t line_bytes = std::size_t{8} * line_glyphs * row_bytes;
  const bool joined =
      h.width == 8 * row_bytes && (row_bytes == 1 || row_bytes == 2 || row_bytes == 4);
  std::array<const std::uint8_t*, line_glyphs> glyph{};
  std::size_t fast_rows = 0;  // rows of the whole line inside the window
  if (joined && row_start + line_bytes <= Screen::window_bytes) {
    fast_rows =
        std::min(height, (Screen::window_bytes - row_start - line_bytes) / Screen::width + 1);
    for (int k = 0; k < line_glyphs && fast_rows != 0; ++k) {
      const unsigned index = glyph_index(h, static_cast<std::uint8_t>(code + k));
      const std::size_t src = glyph_offset(h, index);
      if (index >= glyph_count(h.char_count))
        glyph[k] = no_glyph.data();
      else if (src + row_bytes * height <= font.size())
        glyph[k] = font.data() + src;
      else
        fast_rows = 0;  // the font ends inside the line: glyph by glyph
    }
  }
  if (fast_rows == 0) {
    for (int k = 0; k < line_glyphs; ++k)
      draw(b, s, font, screen, static_cast<std::uint8_t>(code + k));
    return;
  }
  std::uint8_t* dst = screen.bytes.data() + row_start;
  switch (row_bytes) {
    case 1:
      blend_line_rows<Blender, 1>(b, dst, glyph, fast_rows);
      break;
    case 2:
      blend_line_rows<Blender, 2>(b, dst, glyph, fast_rows);
      break;
    default:
      blend_line_rows<Blender, 4>(b, dst, glyph, fast_rows);
      break;
  }
  // Below them, the rows the end of the window cuts, glyph by glyph.
  if (fast_rows < height) {
    for (int k = 0; k < line_glyphs; ++k) {
      if (glyph[k] == no_glyph.data()) continue;
      const std::size_t src = static_cast<std::size_t>(glyph[k] - font.data());
      draw_cut_glyph(b, screen.bytes.data(),
                     row_start + 8 * row_bytes * k + fast_rows * Screen::width, font,
                     src + fast_rows * row_bytes, row_bytes, height - fast_rows, s.ink);
    }
  }
  s.pen_x = static_cast<std::uint16_t>(s.pen_x + line_glyphs * h.width);
}

template <class Blender>
void chart(const Blender& b, ViewerState& s, std::span<const std::uint8_t> font, Screen& screen) {
  std::uint8_t code = 32;
  for (int line = 0; line < 10; ++line, code += line_glyphs) {
    draw_line(b, s, font, screen, code);
    s.pen_y = static_cast<std::uint16_t>(s.pen_y + s.header.height);
    s.pen_x = 0;
  }
  for (std::uint8_t c : {0x54, 0x68, 0x61, 0x6E, 0x78}) draw(b, s, font, screen, c);  // "Thanx"
}

// Each way of blending gets its own copy of the drawing, with every call
// inlined so that the processor's instructions reach the loops.
[[gnu::flatten]] void draw_portable(ViewerState& s, std::span<const std::uint8_t> font,
                                    Screen& screen, std::uint8_t c) {
  draw(PortableBlender(s.ink), s, font, screen, c);
}
[[gnu::flatten]] void chart_portable(ViewerState& s, std::span<const std::uint8_t> font,
                                     Screen& screen) {
  chart(PortableBlender(s.ink), s, font, screen);
}

#if KVT_HAVE_X86_CPU_FEATURES
[[gnu::target("avx2"), gnu::flatten]] void draw_avx2(ViewerState& s,
                                                     std::span<const std::uint8_t> font,
                                                     Screen& screen, std::uint8_t c) {
  draw(Avx2Blender(s.ink), s, font, screen, c);
}
[[gnu::target("avx2"), gnu::flatten]] void chart_avx2(ViewerState& s,
                                                      std::span<const std::uint8_t> font,
                                                      Screen& screen) {
  chart(Avx2Blender(s.ink), s, font, screen);
}
[[KVT_AVX512, gnu::flatten]] void draw_avx512(ViewerState& s, std::span<const std::uint8_t> font,
                                              Screen& screen, std::uint8_t c) {
  draw(Avx512Blender(s.ink), s, font, screen, c);
}
[[KVT_AVX512, gnu::flatten]] void chart_avx512(ViewerState& s, std::span<const std::uint8_t> font,
                                               Screen& screen) {
  chart(Avx512Blender(s.ink), s, font, screen);
}

#endif

}  // namespace

bool can_draw(DrawingWay way) {
  switch (way) {
    case DrawingWay::portable:
      return true;
#if KVT_HAVE_X86_CPU_FEATURES
    // What the processor offers, as the C library found it when the
    // program was loaded: no instruction of ours asks the processor (on a
    // virtual machine, asking traps to the host and costs more than
    // drawing the chart).
    case DrawingWay::avx2:
      return CPU_FEATURE_ACTIVE(AVX2);
    case DrawingWay::avx512:
      return CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL);
#else
    default:
      return false;
#endif
  }
  return false;
}

DrawingWay best_drawing_way() {
  if (can_draw(DrawingWay::avx512)) return DrawingWay::avx512;
  if (can_draw(DrawingWay::avx2)) return DrawingWay::avx2;
  return DrawingWay::portable;
}

void draw_glyph(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen, std::uint8_t c,
                DrawingWay way) {
  switch (way) {
#if KVT_HAVE_X86_CPU_FEATURES
    case DrawingWay::avx512:
      return draw_avx512(s, font, screen, c);
    case DrawingWay::avx2:
      return draw_avx2(s, font, screen, c);
#endif
    default:
      return draw_portable(s, font, screen, c);
  }
}

void draw_chart(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen,
                DrawingWay way) {
  switch (way) {
#if KVT_HAVE_X86_CPU_FEATURES
    case DrawingWay::avx512:
      return chart_avx512(s, font, screen);
    case DrawingWay::avx2:
      return chart_avx2(s, font, screen);
#endif
    default:
      return chart_portable(s, font, screen);
  }
}

}  // namespace kvt

/*
 * Turns literals and back-references into a raw deflate stream, in blocks that each carry their
 * own Huffman codes. literal() and copy() queue tokens through push(), which has write_block()
 * encode them whenever the queue is full. write_block() counts the symbols, derives code lengths
 * and codes from the counts, then sends header and tokens through put(). Bits left over in
 * pending_ carry over from one block to the next, since blocks need not end on a byte. finish()
 * must come last: it writes the block marked final and flushes the remaining bits.
 */
#include "display/terminal/deflate.h"

#include <algorithm>
#include <array>

namespace kvt {
namespace {

// Entry c is the shortest length that symbol 257 + c stands for; the extra bits add the rest.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::size_t max_match = 258;

constexpr std::array<std::uint8_t, max_match + 1> make_length_codes() {
  std::array<std::uint8_t, max_match + 1> t{};
  for (std::size_t len = 3; len <= max_match; ++len) {
    // Searching down from 28 gives 258 its own code without extra bits, although code 27 could
    // reach it too (227 + 31). Entries 0 to 2 are no valid lengths and stay 0.
    std::uint8_t c = 28;
    while (length_base[c] > len) --c;
    t[len] = c;
  }
  return t;
}
constexpr std::array<std::uint8_t, max_match + 1> length_code = make_length_codes();

// Above 4, each power of two in d - 1 is split into two codes by the bit below the top one. For d
// = 20, x is 10011 in binary, top is 4 and the next bit 0, so the code is 8, whose base is 17. d
// must be 1 to 32768, or the result falls outside the tables.
unsigned distance_code(unsigned d) {
  if (d <= 4) return d - 1;
  const unsigned x = d - 1;
  const unsigned top = 31 - static_cast<unsigned>(__builtin_clz(x));
  return 2 * top + ((x >> (top - 1)) & 1);
}

// Code lengths of a Huffman code for the frequencies, none longer than
// limit. Every symbol with a frequency gets a code, and at least two
// symbols do, so that the code is complete as inflaters want it.
void code_lengths(const std::uint32_t* freq, std::size_t n, unsigned limit, std::uint8_t* lengths) {
  // A copy, because the counts are padded and perhaps flattened below.
  std::vector<std::uint32_t> f(freq, freq + n);
  std::size_t used =
      static_cast<std::size_t>(std::count_if(f.begin(), f.end(), [](auto v) { return v != 0; }));
  // A block without copies has no distance counts at all; distance symbols 0 and 1 then get one
  // bit each.
  for (std::size_t i = 0; i < n && used < 2; ++i)
    if (f[i] == 0) {
      f[i] = 1;
      ++used;
    }

  std::vector<std::uint16_t> leaves;
  std::vector<std::uint32_t> weight;
  std::vector<std::int32_t> parent;
  for (;;) {
    leaves.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (f[i] != 0) leaves.push_back(static_cast<std::uint16_t>(i));
    // By frequency, equal ones in the order of their symbols: the order a
    // stable sort gives, without its buffer (which libstdc++ 12 takes through
    // a call it has deprecated).
    std::sort(leaves.begin(), leaves.end(),
              [&](std::uint16_t x, std::uint16_t y) { return f[x] != f[y] ? f[x] < f[y] : x < y; });
    // Leaves first, then the inner nodes, which come out in order of weight:
    // each step joins the two lightest of what is left.
    const std::size_t count = leaves.size(), nodes = 2 * count - 1;
    weight.assign(nodes, 0);
    parent.assign(nodes, -1);
    for (std::size_t i = 0; i < count; ++i) weight[i] = f[leaves[i]];
    std::size_t next_leaf = 0, next_inner = count;
    // Takes the lighter head of two sorted queues, the leaves and the inner nodes below made; a
    // tie takes the leaf, which keeps the tree shallow. Weights 1, 1, 2, 3 join as 1+1, then 2+2,
    // then 3+4, giving depths 3, 3, 2, 1.
    auto lightest = [&](std::size_t made) {
      if (next_leaf < count && (next_inner >= made || weight[next_leaf] <= weight[next_inner]))
        return next_leaf++;
      return next_inner++;
    };
    for (std::size_t made = count; made < nodes; ++made) {
      const std::size_t x = lightest(made), y = lightest(made);
      weight[made] = weight[x] + weight[y];
      parent[x] = parent[y] = static_cast<std::int32_t>(made);
    }
    std::vector<std::uint8_t> depth(nodes, 0);
    unsigned longest = 0;
    // A parent is made after its children and so has the higher index: going down from just below
    // the root, its depth is known already.
    for (std::size_t k = nodes - 1; k-- > 0;) {
      depth[k] = static_cast<std::uint8_t>(depth[static_cast<std::size_t>(parent[k])] + 1);
      if (k < count) longest = std::max<unsigned>(longest, depth[k]);
    }
    // Reached in the end for both limits used here: with equal weights 286 symbols need at most 9
    // bits, and 19 at most 5.
    if (longest <= limit) {
      std::fill(lengths, lengths + n, 0);
      for (std::size_t i = 0; i < count; ++i) lengths[leaves[i]] = depth[i];
      return;
    }
    // Too deep: flatten the frequencies and build again. Each round halves
    // them, and frequencies all 1 give a code of the least depth.
    for (auto& v : f)
      if (v != 0) v = (v + 1) / 2;
  }
}

// Canonical codes for the lengths, bit-reversed, as deflate writes them.
void canonical_codes(const std::uint8_t* lengths, std::size_t n, std::uint16_t* codes) {
  std::array<std::uint16_t, 16> count{}, next{};
  for (std::size_t i = 0; i < n; ++i) ++count[lengths[i]];
  // Unused symbols must not shift the first code of length 1.
  count[0] = 0;
  std::uint16_t code = 0;
  // Finds the first code of each length. Lengths 2, 1, 3, 3 give first codes 0, 10 and 110, so the
  // symbols get 10, 0, 110 and 111.
  for (std::size_t bits = 1; bits < 16; ++bits) {
    code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned len = lengths[i];
    if (len == 0) continue;
    const unsigned c = next[len]++;
    unsigned reversed = 0;
    // put() sends the low bit first, but a Huffman code must arrive top bit first.
    for (unsigned k = 0; k < len; ++k) reversed |= ((c >> k) & 1) << (len - 1 - k);
    codes[i] = static_cast<std::uint16_t>(reversed);
  }
}

}  // namespace

Deflater::Deflater(std::string& out) : out_(out) { tokens_.reserve(block_tokens); }

// Distance 0 marks a literal, so copy() must not be given one.
void Deflater::literal(std::uint8_t byte) { push({byte, 0}); }

// Splits a long match into several at the same distance. A total of 259 becomes 256 and 3, as 258
// would leave 1, too short to encode. The total must be 0 or at least 3.
void Deflater::copy(std::size_t distance, std::size_t total) {
  while (total > 0) {
    std::size_t len = std::min(total, max_match);
    if (total > len && total - len < 3) len = total - 3;  // the last copy needs 3
    push({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
    total -= len;
  }
}

void Deflater::finish() {
  // Written even with no tokens queued, because the stream needs a block with the final bit set.
  write_block(true);
  tokens_.clear();
  if (filled_ > 0) out_ += static_cast<char>(pending_ & 0xFF);
  pending_ = 0;
  filled_ = 0;
}

void Deflater::push(Token t) {
  tokens_.push_back(t);
  if (tokens_.size() == block_tokens) {
    write_block(false);
    tokens_.clear();
  }
}

// The low `count` bits of bits (count at most 32), least significant first.
void Deflater::put(std::uint32_t bits, unsigned count) {
  // At most 7 bits wait between calls, so up to 39 can be held here, hence the 64-bit shift.
  // Nothing is masked: a bit set above count would spoil the next value.
  pending_ |= std::uint64_t{bits} << filled_;
  filled_ += count;
  while (filled_ >= 8) {
    out_ += static_cast<char>(pending_ & 0xFF);
    pending_ >>= 8;
    filled_ -= 8;
  }
}

void Deflater::write_block(bool last) {
  std::array<std::uint32_t, 286> lit_freq{};
  std::array<std::uint32_t, 30> dist_freq{};
  for (const Token& t : tokens_) {
    if (t.distance == 0) {
      ++lit_freq[t.value];
    } else {
      ++lit_freq[257 + length_code[t.value]];
      ++dist_freq[distance_code(t.distance)];
    }
  }
  // Counted even in an empty block, so that the end symbol has a code.
  lit_freq[256] = 1;  // the end of the block
  std::array<std::uint8_t, 286 + 30> lengths{};
  std::uint8_t* lit_len = lengths.data();
  std::array<std::uint8_t, 30> dist_len{};
  code_lengths(lit_freq.data(), lit_freq.size(), 15, lit_len);
  code_lengths(dist_freq.data(), dist_freq.size(), 15, dist_len.data());
  std::array<std::uint16_t, 286> lit_code{};
  std::array<std::uint16_t, 30> dist_code{};
  canonical_codes(lit_len, 286, lit_code.data());
  canonical_codes(dist_len.data(), 30, dist_code.data());

  std::size_t hlit = 286, hdist = 30;
  while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
  while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;
  // The distance lengths follow the trimmed literal lengths directly, as both are run-length coded
  // as one sequence. This overwrites only zero lengths of unused symbols, so lit_len stays valid
  // for the tokens.
  std::copy(dist_len.begin(), dist_len.begin() + static_cast<std::ptrdiff_t>(hdist),
            lengths.begin() + static_cast<std::ptrdiff_t>(hlit));
  const std::size_t all = hlit + hdist;

  // The code lengths themselves, run-length coded: 16 repeats the last
  // length 3 to 6 times, 17 and 18 write 3 to 10 and 11 to 138 zeros.
  struct Run {
    std::uint8_t symbol, extra;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < all;) {
    const std::uint8_t v = lengths[i];
    std::size_t same = 1;
    while (i + same < all && lengths[i + same] == v) ++same;
    i += same;
    if (v == 0) {
      // 140 zeros become one 18 with extra 127 (138 zeros) and two plain zeros.
      for (; same >= 11; same -= std::min<std::size_t>(same, 138))
        runs.push_back({18, static_cast<std::uint8_t>(std::min<std::size_t>(same, 138) - 11)});
      if (same >= 3) {
        runs.push_back({17, static_cast<std::uint8_t>(same - 3)});
        same = 0;
      }
    } else {
      // Symbol 16 repeats what came before, so the value itself goes first. Eight 5s become a 5, a
      // 16 for six more, and a last plain 5.
      runs.push_back({v, 0});
      --same;
      for (; same >= 3; same -= std::min<std::size_t>(same, 6))
        runs.push_back({16, static_cast<std::uint8_t>(std::min<std::size_t>(same, 6) - 3)});
    }
    for (; same > 0; --same) runs.push_back({v, 0});
  }
  std::array<std::uint32_t, 19> run_freq{};
  for (const Run& r : runs) ++run_freq[r.symbol];
  std::array<std::uint8_t, 19> run_len{};
  std::array<std::uint16_t, 19> run_code{};
  // The limit is 7 because these lengths are sent in 3 bits each.
  code_lengths(run_freq.data(), run_freq.size(), 7, run_len.data());
  canonical_codes(run_len.data(), run_len.size(), run_code.data());
  constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::size_t hclen = order.size();
  while (hclen > 4 && run_len[order[hclen - 1]] == 0) --hclen;

  put(last ? 1 : 0, 1);
  put(2, 2);  // dynamic Huffman codes
  put(static_cast<std::uint32_t>(hlit - 257), 5);
  put(static_cast<std::uint32_t>(hdist - 1), 5);
  put(static_cast<std::uint32_t>(hclen - 4), 4);
  for (std::size_t i = 0; i < hclen; ++i) put(run_len[order[i]], 3);
  for (const Run& r : runs) {
    put(run_code[r.symbol], run_len[r.symbol]);
    if (r.symbol >= 16) put(r.extra, r.symbol == 16 ? 2 : r.symbol == 17 ? 3 : 7);
  }
  for (const Token& t : tokens_) {
    if (t.distance == 0) {
      put(lit_code[t.value], lit_len[t.value]);
      continue;
    }
    const unsigned lc = length_code[t.value];
    put(lit_code[257 + lc], lit_len[257 + lc]);
    // A copy of 20 bytes from distance 20 sends symbol 269 with 1 in two extra bits, then distance
    // symbol 8 with 3 in three.
    put(t.value - length_base[lc], length_extra[lc]);
    const unsigned dc = distance_code(t.distance);
    put(dist_code[dc], dist_len[dc]);
    put(t.distance - distance_base[dc], distance_extra[dc]);
  }
  put(lit_code[256], lit_len[256]);
}

}  // namespace kvt

/*
 * Turns the screen into escape strings in three steps: encode_png makes the bytes, base64 makes
 * them plain text, and kitty_chunks cuts that text into pieces the terminal joins again.
 */
#include "display/terminal/kitty_encoder.h"

#include <algorithm>

#include "display/terminal/screen_png.h"

namespace kvt {
namespace {

std::string base64(const std::string& data) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  // Where char is signed, a byte from 0x80 up would otherwise sign-extend and push the digit index
  // out of range.
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(data[i]));
  };
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += digits[v & 63];
  }
  // One byte left gives two digits and "==", two give three and "=": 0x4D alone becomes "TQ==".
  if (i < data.size()) {
    const unsigned v = byte(i) << 16 | (i + 1 < data.size() ? byte(i + 1) << 8 : 0);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += i + 1 < data.size() ? digits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string kitty_chunks(std::string_view keys, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + (payload.size() / kitty_chunk_bytes + 1) * 16 + keys.size());
  std::size_t at = 0;
  // The body runs before the test, so an empty payload still sends its keys.
  do {
    // 4096 is a multiple of 4, so a full chunk never splits a base64 group.
    const std::size_t take = std::min(kitty_chunk_bytes, payload.size() - at);
    const bool last = at + take == payload.size();
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out += ',';
    }
    out += last ? "q=2,m=0;" : "q=2,m=1;";
    out += payload.substr(at, take);
    out += "\x1b\\";
    at += take;
  } while (at < payload.size());
  return out;
}

std::string encode_kitty(const Screen& screen, int scale) {
  // f=100: a PNG file, which tells its own size; C=1: the cursor stays.
  return kitty_chunks("a=T,f=100,i=" + std::to_string(kitty_image_id) + ",C=1",
                      base64(encode_png(screen, scale)));
}

std::string kitty_delete_sequence() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(kitty_image_id) + ",q=2\x1b\\";
}

}  // namespace kvt

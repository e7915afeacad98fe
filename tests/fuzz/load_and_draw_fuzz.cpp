// Any bytes as a font file, a command tail and typed keys: nothing may
// crash, hang, or read or write outside its memory.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "draw_glyph.h"
#include "file_name.h"
#include "font_format.h"
#include "key_decoder.h"
#include "startup.h"
#include "viewer_run.h"
#include "work_buffer.h"

namespace {

class Bytes final : public kvt::ByteSource {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int next_byte() override { return pos_ < size_ ? data_[pos_++] : end; }
  int next_byte_soon() override { return next_byte(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::WorkBuffer buffer = kvt::WorkBuffer::allocate(kvt::work_buffer_size());
  static kvt::Screen screen;
  const std::size_t used = size < buffer.size() ? size : buffer.size();
  std::memcpy(buffer.data(), data, used);

  if (kvt::has_signature(buffer.bytes())) {
    kvt::FontHeader h = kvt::read_header(buffer.bytes());
    if (kvt::glyph_data_length(h) > buffer.size()) __builtin_trap();  // the maker relies on this
    kvt::ViewerState state = kvt::ViewerState::from_header(h);
    screen.clear();
    kvt::draw_chart(state, buffer.bytes(), screen);
  }
  // The same bytes through a short font slice: glyphs past it read as zero.
  kvt::ViewerState state = kvt::ViewerState::from_header(kvt::read_header(buffer.bytes()));
  kvt::draw_chart(state, std::span<const std::uint8_t>(data, size), screen);

  kvt::parse_file_name(std::string_view(reinterpret_cast<const char*>(data), size), ".KVT");

  Bytes keys(data, size);
  kvt::KeyDecoder decoder;
  for (std::size_t n = 0; decoder.next(keys); ++n) {
    if (n > size) __builtin_trap();  // every key takes at least one byte
  }
  std::memset(buffer.data(), 0, used);  // the next input finds zeros past its end
  return 0;
}

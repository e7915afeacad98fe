// Any bytes as a font file (written to a real file and loaded through the
// file store), a command tail and typed keys: nothing may crash, hang, or
// read or write outside its memory. (The encoders of the drawn screen have
// targets of their own.)
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "draw_glyph.h"
#include "file_name.h"
#include "files/atomic_replace.h"
#include "files/file_loading.h"
#include "font_format.h"
#include "input/key_decoder.h"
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

// A folder of the run's own (in memory where the system has a tmpfs for
// it), holding the one font file each input becomes.
struct FontFolder {
  std::string path;
  int fd = -1;
  FontFolder() {
    std::string name =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/kvt-fuzz-XXXXXX" : "/tmp/kvt-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) __builtin_trap();
    path = name;
    fd = open((path + "/font.kvt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) __builtin_trap();
  }
  ~FontFolder() {
    close(fd);
    unlink((path + "/font.kvt").c_str());
    rmdir(path.c_str());
  }
  void write(const std::uint8_t* data, std::size_t size) const {
    if (ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
      __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvt::WorkBuffer buffer = kvt::WorkBuffer::allocate(kvt::work_buffer_size());
  static kvt::Screen screen;
  static const FontFolder folder;
  const std::size_t used = size < buffer.size() ? size : buffer.size();
  // The name in upper case, as the tools make it: the file store finds
  // font.kvt regardless of case.
  folder.write(data, size);
  kvt::FileRequest request;
  request.file_name = request.typed = folder.path + "/FONT.KVT";
  request.extension_added = true;
  kvt::LoadResult loaded = kvt::load_into(request, buffer.bytes());
  if (loaded.status != kvt::LoadResult::Status::loaded || loaded.size != used ||
      (used > 0 && std::memcmp(buffer.data(), data, used) != 0))
    __builtin_trap();

  // The same bytes through a short font slice: glyphs past it read as zero.
  kvt::ViewerState slice = kvt::ViewerState::from_header(kvt::read_header(buffer.bytes()));
  kvt::draw_chart(slice, std::span<const std::uint8_t>(data, size), screen);

  if (kvt::has_signature(buffer.bytes())) {
    kvt::FontHeader h = kvt::read_header(buffer.bytes());
    if (kvt::glyph_data_length(h) > buffer.size()) __builtin_trap();  // the maker relies on this
    kvt::ViewerState state = kvt::ViewerState::from_header(h);
    screen.clear();
    kvt::draw_chart(state, buffer.bytes(), screen);
  }

  kvt::parse_file_name(std::string_view(reinterpret_cast<const char*>(data), size), ".KVT");

  Bytes keys(data, size);
  kvt::KeyDecoder decoder;
  for (std::size_t n = 0; decoder.next(keys); ++n) {
    if (n > size) __builtin_trap();  // every key takes at least one byte
  }
  std::memset(buffer.data(), 0, used);  // the next input finds zeros past its end
  return 0;
}

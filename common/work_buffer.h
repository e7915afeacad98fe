// The block a tool loads its file into. It is zero-filled, so whatever lies
// past the bytes the file supplied reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace kvt {

class WorkBuffer {
 public:
  WorkBuffer() = default;

  // Zero-filled memory of the given size, or an empty buffer when the
  // system has none to give. calloc leaves untouched pages unmapped, so a
  // large buffer costs only what the file fills.
  static WorkBuffer allocate(std::size_t size) {
    WorkBuffer b;
    b.data_.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (b.data_) b.size_ = size;
    return b;
  }

  explicit operator bool() const { return data_ != nullptr; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
  std::size_t size_ = 0;
};

}  // namespace kvt

// gzip-compressed input (as /usr/share/consolefonts keeps its fonts),
// unpacked with zlib. Several members one after the other, as gzip itself
// writes when files are concatenated, unpack as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "font_error.h"

namespace kvt::conv {

bool is_gzip(std::span<const std::uint8_t> data);

// Unpacks data into out, at most limit bytes of it. Fails, naming the
// compressed byte where the fault lies, for damaged or cut-off data, for
// bytes after the last member that are not one, and for more than limit
// unpacked bytes; out is then empty.
FontError gunzip(std::span<const std::uint8_t> data, std::size_t limit,
                 std::vector<std::uint8_t>& out);

}  // namespace kvt::conv

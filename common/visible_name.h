// A file name made safe to show on a terminal, which would take control
// bytes in it as commands: retitle the window, wipe the scrollback.
#pragma once

#include <string>
#include <string_view>

namespace kvt {

// The name with every control byte written out in C style: \a \b \t \n \v
// \f \r \e for those that have a letter, \xHH for the other C0 bytes, DEL
// and the C1 bytes 0x80 to 0x9F (alone, or as the UTF-8 characters U+0080
// to U+009F, each of their two bytes), the invisible characters that move
// text about (every bidirectional control, and the line and paragraph
// separators U+2028 and U+2029: each of their bytes), and \\ for a
// backslash, so that the form reads back one way. Every other byte, UTF-8
// or not, is kept.
std::string visible_name(std::string_view name);

}  // namespace kvt

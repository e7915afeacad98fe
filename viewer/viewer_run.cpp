#include "viewer_run.h"

#include "draw_glyph.h"
#include "font_format.h"

namespace kvt {

const ToolInfo viewer_tool = {"KVTVIEW", "kvtview", "     Shows a KVT file", ".KVT"};

void draw_chart(ViewerState& s, std::span<const std::uint8_t> font, Screen& screen) {
  std::uint8_t code = 32;
  for (int line = 0; line < 10; ++line) {
    for (int k = 0; k < 10; ++k) draw_glyph(s, font, screen, code++);
    s.pen_y = static_cast<std::uint16_t>(s.pen_y + s.header.height);
    s.pen_x = 0;
  }
  for (std::uint8_t c : {0x54, 0x68, 0x61, 0x6E, 0x78}) draw_glyph(s, font, screen, c);  // "Thanx"
}

int run_viewer(Machine& machine) {
  std::optional<LoadedFile> file = load_file(machine, viewer_tool);
  if (!file) return exit_failure;
  std::span<const std::uint8_t> font = file->buffer.bytes();
  if (!has_signature(font)) {
    machine.console_write("Invalid file");
    return exit_failure;
  }
  ViewerState state = ViewerState::from_header(read_header(font));

  machine.set_video_mode(video_mode::graphics);
  draw_chart(state, font, machine.screen());
  machine.read_key();  // any key will do, and so does the end of input
  machine.set_video_mode(video_mode::text);
  return 0;
}

}  // namespace kvt

/*
 * Loads a font and tests its signature first, so either failure returns before the switch to
 * graphics, then shows the chart until input.
 */
#include "viewer_run.h"

#include "draw_glyph.h"
#include "exit_status.h"
#include "font_format.h"

namespace kvt {

const ToolInfo viewer_tool = {"KVTVIEW", "kvtview", "     Shows a KVT file", ".KVT"};

int run_viewer(Machine& machine) {
  std::optional<LoadedFile> file = load_file(machine, viewer_tool);
  if (!file) return status_failed;
  // Only a view into file's buffer, so file must outlive the drawing.
  std::span<const std::uint8_t> font = file->buffer.bytes();
  if (!has_signature(font)) {
    machine.console_write("Invalid file");
    return status_failed;
  }
  // The pen starts at 0,0 with ink 15.
  ViewerState state = ViewerState::from_header(read_header(font));

  machine.set_video_mode(video_mode::graphics);
  draw_chart(state, font, machine.screen());
  machine.read_key();  // any key will do, and so does the end of input
  machine.set_video_mode(video_mode::text);
  return status_done;
}

}  // namespace kvt

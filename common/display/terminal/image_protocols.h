// The image protocols the viewer draws in, one row each in the order they
// are preferred: which of the terminal's traits confirm it, its own query
// where it has one, how the screen is encoded, and what its image leaves.
// A new protocol is its encoder and one row here.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "display/terminal/terminal_profile.h"
#include "screen.h"

namespace kvt {

struct ImageProtocol {
  PixelProtocol id;
  Traits confirmed_by;  // drawn only where the terminal has every one of these
  // Sent with the sizes query where the terminal has the trait asked_where.
  std::string_view query;
  Trait asked_where;
  std::string (*encode)(const Screen& screen, int scale);
  // Sent before cells take the image's place and at the end, where the
  // image is kept apart from the text and so not erased with it; nullptr
  // where the image is the text cells' own pixels.
  std::string (*remove)();
  // After the image the cursor goes to the line below it, which must be on
  // the screen or the terminal scrolls the image up.
  bool cursor_below;
  // The largest image is the one the sixel geometry answer gives.
  bool limited_by_sixel_geometry;
};

std::span<const ImageProtocol> image_protocols();

// The row of id; nullptr for PixelProtocol::none.
const ImageProtocol* image_protocol(PixelProtocol id);

}  // namespace kvt

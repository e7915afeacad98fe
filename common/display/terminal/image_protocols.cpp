#include "display/terminal/image_protocols.h"

#include <array>

#include "display/terminal/kitty_encoder.h"
#include "display/terminal/sixel_encoder.h"

namespace kvt {
namespace {

// kitty's graphics query, a 1x1 image it is asked about; only a terminal
// that says it is kitty is sent it (others would print it), and its answer
// (ReplyKind::kitty_graphics) confirms the protocol.
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
static_assert(kitty_query_id == 31, "the query asks about image 31");

constexpr std::array protocols = {
    ImageProtocol{PixelProtocol::kitty, trait_bit(Trait::kitty) | trait_bit(Trait::kitty_images),
                  kitty_query, Trait::kitty, encode_kitty, kitty_delete_sequence, false, false},
    ImageProtocol{PixelProtocol::sixel, trait_bit(Trait::sixel), "", Trait::sixel, encode_sixel,
                  nullptr, true, true},
};

}  // namespace

std::span<const ImageProtocol> image_protocols() { return protocols; }

const ImageProtocol* image_protocol(PixelProtocol id) {
  for (const ImageProtocol& p : protocols)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace kvt

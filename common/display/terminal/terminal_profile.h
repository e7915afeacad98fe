// What a terminal can be sent, decided once before the picture is shown:
// from the environment and, where the terminal is asked, from its answers
// to one query. Everything here is pure; terminal_display does the I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/pixel_scale.h"
#include "display/terminal/cell_frame.h"
#include "input/reply_tokenizer.h"

namespace kvt {

// What the process was started with, as terminal_display reads it.
struct TerminalEnvironment {
  bool has_terminal = false;  // /dev/tty opened and is a terminal
  bool foreground = false;    // the tool is in the terminal's foreground process group
  std::string term;           // TERM
  std::string colorterm;      // COLORTERM
  bool in_screen = false;     // STY set: GNU screen
  bool in_tmux = false;       // TMUX set
  bool kitty_window = false;  // KITTY_WINDOW_ID set
  std::string codeset;        // the locale's character set (nl_langinfo(CODESET))
};

// The terminal's answers to the query, each field only where the answer
// came whole and well-formed.
struct TerminalAnswers {
  bool complete = false;               // the Primary Device Attributes answer arrived
  std::vector<int> device_attributes;  // its parameters ("ESC [ ? 64 ; 4 c" gives 64, 4)
  PixelSize window;                    // text area in pixels (CSI 14 t)
  PixelSize cell;                      // one cell in pixels (CSI 16 t)
  PixelSize sixel_limit;               // largest sixel image (CSI ? 2 ; 1 ; 0 S)
  bool kitty_graphics = false;         // the kitty graphics query was answered OK
  // The terminal's own name and version as it answered the XTVERSION query
  // ("XTerm(390)", "foot(1.16.2)", "tmux 3.3a"), printable ASCII only (any
  // other byte becomes '?') and at most longest_terminal_version bytes;
  // empty where it did not answer.
  std::string terminal_version;
};

enum class PixelProtocol { none, sixel, kitty };

// The cells a terminal can draw: the patterns its font has and the colour
// codes it understands. The Linux console's font check plugs in here.
struct CellCapabilities {
  CellPatterns patterns = symbol_patterns;
  ColourDepth colours = ColourDepth::standard16;
  // Erased cells take the background colour in force, so black can be
  // erased rather than painted. GNU screen erases with the terminal's own
  // background unless told otherwise (`defbce on`).
  bool erases_black = true;
};

struct TerminalProfile {
  bool draws = false;  // false: send no escape sequence at all
  PixelProtocol pixels = PixelProtocol::none;
  CellCapabilities cells;
  PixelSize cell_pixels;     // size of one cell where known, for the image's scale
  PixelSize graphics_limit;  // the largest image the terminal says it draws
};

// The id of the kitty graphics query, so that its answer can be told apart.
inline constexpr int kitty_query_id = 31;

// The query's part that asks for sizes: the window and a cell in pixels,
// the sixel image limit, and the device attributes that every terminal
// answers, last, so that their answer means all the others have come. The
// first query ends with it; it is asked again alone when the window
// changes. sizes_replies are the replies it asks for, in its order.
inline constexpr std::string_view sizes_query = "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c";
inline constexpr std::array<ReplyKind, 4> sizes_replies = {
    ReplyKind::window_pixels, ReplyKind::cell_pixels, ReplyKind::graphics_geometry,
    ReplyKind::device_attributes};

// The terminal's name and version (XTVERSION), asked once, before the
// sizes: answered with DCS > | text ST (ReplyKind::terminal_version).
inline constexpr std::string_view terminal_version_query = "\x1b[>q";
inline constexpr std::size_t longest_terminal_version = 128;

// The query to send: kitty's graphics query where asks_kitty_graphics (its
// reply is ReplyKind::kitty_graphics), terminal_version_query, then
// sizes_query; empty where the terminal must not or need not be asked.
std::string terminal_query(const TerminalEnvironment& env);

// Whether that query holds kitty's graphics query.
bool asks_kitty_graphics(const TerminalEnvironment& env);

// Takes one reply into the answers; a malformed one changes nothing. A
// later answer of the same kind replaces an earlier one (a window that
// changed), but only the first device attributes count.
void take_reply(const ReplyToken& reply, TerminalAnswers& answers);

// Reads answers as whole tokens out of bytes that may also hold garbage,
// half sequences and keys typed ahead, through the key filter's grammar.
TerminalAnswers parse_answers(std::string_view bytes);

// The largest cell and window, in pixels, that a terminal is believed:
// anything larger is a lie or a mistake, and drawing for it would cost
// without end.
inline constexpr int largest_cell = 512;
inline constexpr int largest_window = 16384;

bool plausible_cell(PixelSize cell);
// A window of this many pixels for cols x rows cells: each cell plausible,
// the whole no larger than largest_window.
bool plausible_window(PixelSize window, int cols, int rows);

// What the Linux console's font is known to draw: no UTF-8 symbol is sure
// to be there, and 16 colours.
CellCapabilities linux_console_cells();

// The profile. tty_cols/tty_rows and tty_pixels are the terminal's size
// from TIOCGWINSZ (pixels 0 where not set), used to derive a cell's size.
TerminalProfile decide_profile(const TerminalEnvironment& env, const TerminalAnswers& answers,
                               int tty_cols, int tty_rows, PixelSize tty_pixels);

}  // namespace kvt

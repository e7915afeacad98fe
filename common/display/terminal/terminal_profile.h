// What a terminal can be sent, decided once before the picture is shown:
// from the environment and, where the terminal is asked, from its answers
// to one query. Everything here is pure; terminal_display does the I/O.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/pixel_scale.h"
#include "display/terminal/cell_frame.h"
#include "input/reply_tokenizer.h"

namespace kvt {

// What the process was started with, as read_environment reads it: the
// terminal device, the locale's character set and the variables that the
// signs below name, each that is set with its value.
struct TerminalEnvironment {
  bool has_terminal = false;  // /dev/tty opened and is a terminal
  bool foreground = false;    // the tool is in the terminal's foreground process group
  std::string codeset;        // the locale's character set, from its name
  std::map<std::string, std::string, std::less<>> variables;

  // The variable's value; empty where it is not set.
  std::string_view variable(std::string_view name) const;
  bool has(std::string_view name) const { return variables.find(name) != variables.end(); }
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
  // What the terminal calls itself, name and version ("XTerm(379)",
  // "kitty(0.26.5)", "tmux 3.3a"), as it answered the XTVERSION query:
  // printable ASCII only (any other byte becomes '?'), at most
  // longest_terminal_version bytes; empty where it did not answer.
  std::string self_reported;
};

// What a sign can say about the terminal. A terminal is what all its signs
// say together.
enum class Trait : unsigned {
  cannot_draw,          // no terminal to speak of (TERM unset or dumb)
  linux_console,        // the Linux console's own font and colours
  indexed_colours,      // the 256 colours
  direct_colours,       // 24-bit colour
  multiplexer,          // draws in another terminal: that one's variables are not its own
  gnu_screen,           // GNU screen: asked nothing, no images, no direct colour, black painted
  kitty,                // kitty: sent kitty's graphics query, its answer believed
  kitty_images,         // the kitty graphics query was answered OK
  sixel,                // draws sixel images
  no_alternate_screen,  // the picture stays where it was drawn, the prompt below it
  answers_nothing,      // not asked: its picture comes at once
  sextants,             // draws the sextants itself, exactly
  octants,              // draws the octants itself, exactly
};
using Traits = unsigned;
constexpr Traits trait_bit(Trait t) { return 1u << static_cast<unsigned>(t); }
constexpr bool has(Traits traits, Trait t) { return (traits & trait_bit(t)) != 0; }

// Where a sign is read.
enum class SignSource {
  variable,           // the environment variable `name`
  device_attribute,   // each device attribute after the first (the class)
  device_attributes,  // all of them, as the numbers joined by ';'
  self_reported,      // the terminal's name and version as it gave them
  kitty_graphics,     // kitty's graphics query answered OK (matched with `set`)
};

enum class SignMatch {
  set,       // the variable is set, to anything
  is,        // the text is `text` (unset counts as empty)
  starts,    // begins with `text`
  ends,      // ends with `text`
  contains,  // holds `text`
  at_least,  // a whole number no less than `number`
  // begins with `text`, then a version major.minor[.patch] whose
  // major * 10000 + minor * 100 + patch is no less than `number`
  version_at_least,
};

// One row of the table: where it shows, what it must be, what it says.
// own_term, where not empty, makes the row a variable the terminal
// emulator sets for itself, which every program started below it
// inherits, another terminal started from that shell or a multiplexer too:
// believed only where TERM begins with own_term (what that terminal gives
// its shell; an xterm started from GNOME Terminal has VTE_VERSION, but
// TERM=xterm), and not where a multiplexer is known, nor where the
// terminal gave its own name (which then says who it is).
struct Sign {
  SignSource source;
  std::string_view name;
  SignMatch match;
  std::string_view text;
  long number;
  Traits says;
  std::string_view own_term;
};

// Every sign the viewer knows, one a row.
std::span<const Sign> terminal_signs();

// The variables those rows name, each once: what read_environment reads.
std::vector<std::string_view> sign_variables();

// What the signs say about the terminal, from the environment and from the
// answers so far (none before the query).
Traits terminal_traits(const TerminalEnvironment& env, const TerminalAnswers& answers = {});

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
  // Without an alternate screen (or without a sure one, GNU screen's) the
  // user's lines are scrolled up before the picture and it is left where
  // it is after the key, the prompt below it.
  bool alternate_screen = true;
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

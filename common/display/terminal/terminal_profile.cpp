#include "display/terminal/terminal_profile.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kvt {
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_utf8(std::string_view codeset) {
  std::string lower;
  for (char c : codeset)
    if (c != '-' && c != '_')
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf8";
}

bool is_linux_console(std::string_view term) {
  return term == "linux" || term.starts_with("linux-");
}

bool says_kitty(const TerminalEnvironment& env) {
  // Inside a multiplexer the variables come from the outer terminal, and
  // the multiplexer would not pass the image on.
  return !env.in_tmux && !env.in_screen && (env.term == "xterm-kitty" || env.kitty_window);
}

// The parameters of a control sequence as whole numbers; nothing where one
// is empty, not a number, or absurdly long.
std::optional<std::vector<int>> numbers_of(std::string_view body) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find(';', start);
    std::string_view field =
        body.substr(start, end == std::string_view::npos ? body.npos : end - start);
    if (field.empty() || field.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    out.push_back(v);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

void take_csi(std::string_view body, char final_byte, TerminalAnswers& a) {
  const bool private_marker = !body.empty() && body[0] == '?';
  if (private_marker) body.remove_prefix(1);
  auto p = numbers_of(body);
  if (!p) return;
  if (private_marker && final_byte == 'c') {
    if (!a.complete) {
      a.complete = true;
      a.device_attributes = *p;
    }
  } else if (!private_marker && final_byte == 't' && p->size() == 3) {
    PixelSize size{(*p)[2], (*p)[1]};
    if ((*p)[0] == 4) a.window = size;
    if ((*p)[0] == 6) a.cell = size;
  } else if (private_marker && final_byte == 'S' && p->size() == 4 && (*p)[0] == 2 &&
             (*p)[1] == 0) {
    a.sixel_limit = {(*p)[2], (*p)[3]};
  }
}

// "Gi=31;OK": the answer to our kitty graphics query, and a good one.
void take_apc(std::string_view body, TerminalAnswers& a) {
  if (body.empty() || body[0] != 'G') return;
  std::size_t semi = body.find(';');
  if (semi == std::string_view::npos) return;
  std::string_view keys = body.substr(1, semi - 1);
  std::string_view message = body.substr(semi + 1);
  bool ours = false;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t comma = keys.find(',', start);
    std::string_view kv = keys.substr(start, comma == keys.npos ? keys.npos : comma - start);
    if (kv == "i=" + std::to_string(kitty_query_id)) ours = true;
    if (comma == keys.npos) break;
    start = comma + 1;
  }
  if (ours && message == "OK") a.kitty_graphics = true;
}

int divide(int total, int parts) { return total > 0 && parts > 0 ? total / parts : 0; }

bool may_ask(const TerminalEnvironment& env) {
  if (!env.has_terminal || !env.foreground) return false;
  if (env.term.empty() || env.term == "dumb" || is_linux_console(env.term)) return false;
  // GNU screen prints strings it does not know, and shows no pixels anyway.
  return !env.in_screen;
}

}  // namespace

std::string terminal_query(const TerminalEnvironment& env) {
  if (!may_ask(env)) return "";
  std::string q;
  // Only a terminal that says it is kitty is sent kitty's query: others
  // would print it.
  if (asks_kitty_graphics(env))
    q += "\x1b_Gi=" + std::to_string(kitty_query_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  // Window and cell sizes in pixels, the sixel image limit, and the
  // attributes every terminal answers, last, so that their answer means
  // all the others have come.
  q += "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c";
  return q;
}

bool asks_kitty_graphics(const TerminalEnvironment& env) { return may_ask(env) && says_kitty(env); }

TerminalAnswers parse_answers(std::string_view bytes) {
  TerminalAnswers a;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t body_start;
    if (b == 0x9B) {
      body_start = i + 1;
    } else if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      body_start = i + 2;
    } else if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '_') {
      // An APC string runs to the string terminator; an escape that starts
      // anything else ends it malformed, and scanning resumes there.
      std::size_t j = i + 2;
      while (j < bytes.size() && bytes[j] != 0x1B && bytes[j] != 0x07) ++j;
      if (j >= bytes.size()) break;
      if (bytes[j] == 0x07 || (j + 1 < bytes.size() && bytes[j + 1] == '\\')) {
        take_apc(bytes.substr(i + 2, j - i - 2), a);
        i = j + (bytes[j] == 0x07 ? 1 : 2);
      } else {
        i = j;
      }
      continue;
    } else {
      ++i;
      continue;
    }
    // Parameter bytes, then one final byte; anything else breaks the
    // sequence off and is looked at afresh.
    std::size_t j = body_start;
    while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) ++j;
    if (j >= bytes.size()) break;
    const unsigned char f = static_cast<unsigned char>(bytes[j]);
    if (f >= 0x40 && f <= 0x7E) {
      take_csi(bytes.substr(body_start, j - body_start), static_cast<char>(f), a);
      i = j + 1;
    } else {
      i = j;
    }
  }
  return a;
}

CellCapabilities linux_console_cells() { return {spaces_only, ColourDepth::standard16}; }

TerminalProfile decide_profile(const TerminalEnvironment& env, const TerminalAnswers& answers,
                               int tty_cols, int tty_rows, PixelSize tty_pixels) {
  TerminalProfile p;
  if (!env.has_terminal || env.term.empty() || env.term == "dumb") return p;
  p.draws = true;

  if (is_linux_console(env.term)) {
    p.cells = linux_console_cells();
    return p;
  }

  p.cells.patterns = is_utf8(env.codeset) ? symbol_patterns : spaces_only;
  const bool direct = env.colorterm == "truecolor" || env.colorterm == "24bit";
  if (ends_with(env.term, "256color")) p.cells.colours = ColourDepth::indexed256;
  // COLORTERM inside screen is the outer terminal's; screen itself drops
  // direct colour.
  if (direct && !env.in_screen) p.cells.colours = ColourDepth::direct24;

  if (env.in_screen) return p;
  const auto& da = answers.device_attributes;
  if (answers.kitty_graphics && says_kitty(env)) {
    p.pixels = PixelProtocol::kitty;
  } else if (answers.complete && da.size() > 1 &&
             std::find(da.begin() + 1, da.end(), 4) != da.end()) {
    p.pixels = PixelProtocol::sixel;
    p.graphics_limit = answers.sixel_limit;
  }

  if (answers.cell.width > 0 && answers.cell.height > 0)
    p.cell_pixels = answers.cell;
  else if (answers.window.width > 0 && answers.window.height > 0)
    p.cell_pixels = {divide(answers.window.width, tty_cols),
                     divide(answers.window.height, tty_rows)};
  else
    p.cell_pixels = {divide(tty_pixels.width, tty_cols), divide(tty_pixels.height, tty_rows)};
  return p;
}

}  // namespace kvt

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

// ">|XTerm(390)": the name and version, kept as text safe to show.
void take_version(std::string_view body, TerminalAnswers& a) {
  body.remove_prefix(std::min<std::size_t>(2, body.size()));  // ">|"
  body = body.substr(0, longest_terminal_version);
  a.terminal_version.clear();
  for (char c : body) a.terminal_version += c >= 0x20 && c <= 0x7E ? c : '?';
}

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
  // A terminal that does not know it ignores it, as any CSI with a private
  // marker it does not know; those that do answer before the attributes.
  q += terminal_version_query;
  q += sizes_query;
  return q;
}

bool asks_kitty_graphics(const TerminalEnvironment& env) { return may_ask(env) && says_kitty(env); }

void take_reply(const ReplyToken& reply, TerminalAnswers& a) {
  if (kind_of(reply) == ReplyKind::terminal_version) {
    take_version(reply.params, a);
    return;
  }
  if (reply.form == ReplyToken::Form::apc) {
    take_apc(reply.params, a);
    return;
  }
  if (reply.marker != 0 && reply.marker != '?') return;
  auto p = reply_numbers(reply.params);
  if (!p) return;
  switch (kind_of(reply)) {
    case ReplyKind::device_attributes:
      if (!a.complete) {
        a.complete = true;
        a.device_attributes = *p;
      }
      break;
    case ReplyKind::window_pixels:
      if (p->size() == 3) a.window = {(*p)[2], (*p)[1]};
      break;
    case ReplyKind::cell_pixels:
      if (p->size() == 3) a.cell = {(*p)[2], (*p)[1]};
      break;
    case ReplyKind::graphics_geometry:
      // Status 0 is success; any other says there is no such limit here.
      if (p->size() == 4 && (*p)[0] == 2 && (*p)[1] == 0) a.sixel_limit = {(*p)[2], (*p)[3]};
      break;
    case ReplyKind::kitty_graphics:
    case ReplyKind::terminal_version:
    case ReplyKind::other:
      break;
  }
}

TerminalAnswers parse_answers(std::string_view bytes) {
  // The same automaton as the key filter's; keys and garbage are skipped.
  struct Answers final : ReplySink {
    TerminalAnswers a;
    void key_bytes(std::string_view) override {}
    void reply(const ReplyToken& r) override { take_reply(r, a); }
  } sink;
  ReplyTokenizer tokens(true);
  tokens.feed(bytes, sink);
  return sink.a;
}

bool plausible_cell(PixelSize cell) {
  return cell.width >= 1 && cell.height >= 1 && cell.width <= largest_cell &&
         cell.height <= largest_cell;
}

bool plausible_window(PixelSize window, int cols, int rows) {
  if (cols <= 0 || rows <= 0 || window.width > largest_window || window.height > largest_window)
    return false;
  return plausible_cell({window.width / cols, window.height / rows});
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

  if (env.in_screen) {
    p.cells.erases_black = false;
    return p;
  }
  const auto& da = answers.device_attributes;
  if (answers.kitty_graphics && says_kitty(env)) {
    p.pixels = PixelProtocol::kitty;
  } else if (answers.complete && da.size() > 1 &&
             std::find(da.begin() + 1, da.end(), 4) != da.end()) {
    p.pixels = PixelProtocol::sixel;
    p.graphics_limit = answers.sixel_limit;
  }

  // Every size is checked before it is believed: a terminal can claim
  // anything, and an implausible answer is no answer.
  if (plausible_cell(answers.cell) &&
      plausible_window({answers.cell.width * std::min(tty_cols, largest_window),
                        answers.cell.height * std::min(tty_rows, largest_window)},
                       tty_cols, tty_rows))
    p.cell_pixels = answers.cell;
  else if (plausible_window(answers.window, tty_cols, tty_rows))
    p.cell_pixels = {answers.window.width / tty_cols, answers.window.height / tty_rows};
  else if (plausible_window(tty_pixels, tty_cols, tty_rows))
    p.cell_pixels = {tty_pixels.width / tty_cols, tty_pixels.height / tty_rows};
  if (p.graphics_limit.width > largest_window || p.graphics_limit.height > largest_window ||
      p.graphics_limit.width < 0 || p.graphics_limit.height < 0)
    p.graphics_limit = {};
  return p;
}

}  // namespace kvt

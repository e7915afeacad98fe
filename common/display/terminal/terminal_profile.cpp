#include "display/terminal/terminal_profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "display/terminal/image_protocols.h"

namespace kvt {
namespace {

constexpr Traits operator|(Trait a, Trait b) { return trait_bit(a) | trait_bit(b); }
constexpr Traits operator|(Traits a, Trait b) { return a | trait_bit(b); }

constexpr Sign variable(std::string_view name, SignMatch match, std::string_view text, Traits says,
                        std::string_view own_term = "") {
  return {SignSource::variable, name, match, text, 0, says, own_term};
}
constexpr Sign variable(std::string_view name, SignMatch match, std::string_view text, Trait says,
                        std::string_view own_term = "") {
  return variable(name, match, text, trait_bit(says), own_term);
}
constexpr Sign answer(SignSource source, SignMatch match, std::string_view text, Traits says) {
  return {source, "", match, text, 0, says, ""};
}
constexpr Sign answer(SignSource source, SignMatch match, std::string_view text, Trait says) {
  return answer(source, match, text, trait_bit(says));
}

// The TERM that VTE and Konsole give their shells, and kitty where its
// user asked for a common one.
constexpr std::string_view xterm_256 = "xterm-256color";
using enum SignMatch;

// What each sign says. A terminal that draws a symbol set from a font
// rather than by itself has no row for it: a font's blocks rarely meet at
// the cell's edges, and the one installed may have none. The sextant rows
// were each seen drawn exactly (by screenshots: kitty 0.26, foot 1.13, VTE
// 0.70, Konsole 22.12); xterm 379, mlterm 3.9, st 0.9, urxvt 9.30, alacritty 0.11 and
// zutty 0.14 draw neither set themselves.
constexpr std::array signs = {
    // TERM: the terminal's, or a multiplexer's for itself.
    variable("TERM", is, "", Trait::cannot_draw),
    variable("TERM", is, "dumb", Trait::cannot_draw),
    variable("TERM", is, "linux", Trait::linux_console),
    variable("TERM", starts, "linux-", Trait::linux_console),
    variable("TERM", ends, "256color", Trait::indexed_colours),
    variable("TERM", is, "xterm-kitty", Trait::kitty | Trait::sextants, "xterm-kitty"),
    variable("TERM", starts, "foot", Trait::sextants, "foot"),
    // Emacs's term and ansi-term: no alternate screen in its terminfo, and
    // no answer to any query.
    variable("TERM", starts, "eterm", Trait::no_alternate_screen | Trait::answers_nothing),
    variable("INSIDE_EMACS", contains,
             ",term:", Trait::no_alternate_screen | Trait::answers_nothing),
    variable("COLORTERM", is, "truecolor", Trait::direct_colours),
    variable("COLORTERM", is, "24bit", Trait::direct_colours),
    // GNU screen prints strings it does not know, and its alternate screen
    // is off unless the user turned it on.
    variable("STY", set, "", Trait::gnu_screen | Trait::multiplexer | Trait::no_alternate_screen),
    variable("TMUX", set, "", Trait::multiplexer),
    variable("KITTY_WINDOW_ID", set, "", Trait::kitty | Trait::sextants, xterm_256),
    // VTE (GNOME Terminal, tilix, terminator, xfce4-terminal): its version
    // as 0.70.6 is 7006.
    Sign{SignSource::variable, "VTE_VERSION", at_least, "", 7000, trait_bit(Trait::sextants),
         xterm_256},
    // Konsole: its version as 22.12.3 is 221203.
    Sign{SignSource::variable, "KONSOLE_VERSION", at_least, "", 221200, trait_bit(Trait::sextants),
         xterm_256},
    answer(SignSource::device_attribute, is, "4", Trait::sixel),
    answer(SignSource::kitty_graphics, set, "", Trait::kitty_images),
    // mosh answers as a VT220 with no attributes at all, and keeps no
    // alternate screen.
    answer(SignSource::device_attributes, is, "62",
           Trait::multiplexer | Trait::no_alternate_screen),
    answer(SignSource::self_reported, starts, "tmux ", Trait::multiplexer),
    answer(SignSource::self_reported, starts, "kitty(", Trait::kitty | Trait::sextants),
    answer(SignSource::self_reported, starts, "foot(", Trait::sextants),
    Sign{SignSource::self_reported, "", version_at_least, "Konsole ", 221200,
         trait_bit(Trait::sextants), ""},
};

bool is_utf8(std::string_view codeset) {
  std::string lower;
  for (char c : codeset)
    if (c != '-' && c != '_')
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf8";
}

bool text_matches(const Sign& sign, std::string_view text) {
  switch (sign.match) {
    case set:
      return true;
    case is:
      return text == sign.text;
    case starts:
      return text.starts_with(sign.text);
    case ends:
      return text.ends_with(sign.text);
    case contains:
      return text.find(sign.text) != std::string_view::npos;
    case version_at_least: {
      if (!text.starts_with(sign.text)) return false;
      long parts[3] = {0, 0, 0};
      const char* p = text.data() + sign.text.size();
      const char* end = text.data() + text.size();
      for (int i = 0; i < 3 && p < end; ++i) {
        const auto [next, error] = std::from_chars(p, end, parts[i]);
        // Parts too large for the sum are no version.
        if (error != std::errc{} || parts[i] < 0 || parts[i] > (i == 0 ? 99999 : 99)) return false;
        p = next;
        if (p == end || *p != '.') break;
        ++p;
      }
      return parts[0] * 10000 + parts[1] * 100 + parts[2] >= sign.number;
    }
    case at_least: {
      long n = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      return error == std::errc{} && end == text.data() + text.size() && n >= sign.number;
    }
  }
  return false;
}

bool sign_shows(const Sign& sign, const TerminalEnvironment& env, const TerminalAnswers& answers) {
  switch (sign.source) {
    case SignSource::variable:
      if (sign.match != is && !env.has(sign.name)) return false;
      return text_matches(sign, env.variable(sign.name));
    case SignSource::device_attribute:
      return answers.device_attributes.size() > 1 &&
             std::any_of(answers.device_attributes.begin() + 1, answers.device_attributes.end(),
                         [&](int a) { return text_matches(sign, std::to_string(a)); });
    case SignSource::device_attributes: {
      if (!answers.complete) return false;
      std::string all;
      for (int a : answers.device_attributes) all += (all.empty() ? "" : ";") + std::to_string(a);
      return text_matches(sign, all);
    }
    case SignSource::self_reported:
      return !answers.self_reported.empty() && text_matches(sign, answers.self_reported);
    case SignSource::kitty_graphics:
      return answers.kitty_graphics;
  }
  return false;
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
  a.self_reported.clear();
  for (char c : body) a.self_reported += c >= 0x20 && c <= 0x7E ? c : '?';
}

bool may_ask(const TerminalEnvironment& env) {
  if (!env.has_terminal || !env.foreground) return false;
  const Traits t = terminal_traits(env);
  return !has(t, Trait::cannot_draw) && !has(t, Trait::linux_console) &&
         !has(t, Trait::gnu_screen) && !has(t, Trait::answers_nothing);
}

}  // namespace

std::string_view TerminalEnvironment::variable(std::string_view name) const {
  const auto it = variables.find(name);
  return it == variables.end() ? std::string_view() : std::string_view(it->second);
}

std::span<const Sign> terminal_signs() { return signs; }

std::vector<std::string_view> sign_variables() {
  std::vector<std::string_view> names;
  for (const Sign& s : signs)
    if (s.source == SignSource::variable &&
        std::find(names.begin(), names.end(), s.name) == names.end())
      names.push_back(s.name);
  return names;
}

Traits terminal_traits(const TerminalEnvironment& env, const TerminalAnswers& answers) {
  Traits said = 0;
  Traits of_itself = 0;
  for (const Sign& s : signs) {
    if (!sign_shows(s, env, answers)) continue;
    if (s.own_term.empty())
      said |= s.says;
    else if (env.variable("TERM").starts_with(s.own_term))
      of_itself |= s.says;
  }
  // Inside a multiplexer the terminal's own variables are those of the
  // terminal it was started in (or attached from, long ago), and the
  // multiplexer draws neither its images nor, surely, its symbols. A
  // terminal that gave its name is known by that name alone: the variables
  // may be another's (an xterm started from GNOME Terminal has VTE_VERSION).
  if (!has(said, Trait::multiplexer) && answers.self_reported.empty()) said |= of_itself;
  return said;
}

std::string terminal_query(const TerminalEnvironment& env) {
  if (!may_ask(env)) return "";
  std::string q;
  // Each protocol's own query, only where the terminal is known to take it.
  const Traits t = terminal_traits(env);
  for (const ImageProtocol& p : image_protocols())
    if (!p.query.empty() && has(t, p.asked_where)) q += p.query;
  // A terminal that does not know it ignores it, as any CSI with a private
  // marker it does not know; those that do answer before the attributes.
  q += terminal_version_query;
  q += sizes_query;
  return q;
}

bool asks_kitty_graphics(const TerminalEnvironment& env) {
  return may_ask(env) && has(terminal_traits(env), Trait::kitty);
}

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
  const Traits t = terminal_traits(env, answers);
  if (!env.has_terminal || has(t, Trait::cannot_draw)) return p;
  p.draws = true;

  if (has(t, Trait::linux_console)) {
    p.cells = linux_console_cells();
    return p;
  }

  p.alternate_screen = !has(t, Trait::no_alternate_screen);
  p.cells.patterns = spaces_only;
  if (is_utf8(env.codeset)) {
    p.cells.patterns = symbol_patterns;
    if (has(t, Trait::sextants)) p.cells.patterns |= pattern_bit(CellPattern::sextants);
    if (has(t, Trait::octants)) p.cells.patterns |= pattern_bit(CellPattern::octants);
  }
  if (has(t, Trait::indexed_colours)) p.cells.colours = ColourDepth::indexed256;
  // COLORTERM inside screen is the outer terminal's; screen itself drops
  // direct colour.
  if (has(t, Trait::direct_colours) && !has(t, Trait::gnu_screen))
    p.cells.colours = ColourDepth::direct24;

  if (has(t, Trait::gnu_screen)) {
    p.cells.erases_black = false;
    return p;
  }
  for (const ImageProtocol& protocol : image_protocols()) {
    if ((t & protocol.confirmed_by) != protocol.confirmed_by) continue;
    p.pixels = protocol.id;
    if (protocol.limited_by_sixel_geometry) p.graphics_limit = answers.sixel_limit;
    break;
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

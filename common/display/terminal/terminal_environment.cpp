#include "display/terminal/terminal_environment.h"

#include <unistd.h>

#include <cstdlib>

namespace kvt {
namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The character set of the user's locale, read from its name as the C
// library would choose it (LC_ALL, then LC_CTYPE, then LANG), without
// loading the locale: the name says what the terminal sends and shows,
// installed here or not (common on a remote machine). A name without one
// ("C", "POSIX", "en_US") has no UTF-8.
std::string locale_codeset() {
  std::string name = env_or_empty("LC_ALL");
  if (name.empty()) name = env_or_empty("LC_CTYPE");
  if (name.empty()) name = env_or_empty("LANG");
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return "";
  const std::size_t at = name.find('@', dot);
  return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

}  // namespace

TerminalEnvironment read_environment(int tty_fd) {
  TerminalEnvironment env;
  env.has_terminal = tty_fd >= 0 && isatty(tty_fd);
  env.foreground = env.has_terminal && tcgetpgrp(tty_fd) == getpgrp();
  env.codeset = locale_codeset();
  for (std::string_view name : sign_variables()) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) env.variables.emplace(key, value);
  }
  return env;
}

}  // namespace kvt

// The environment as the terminal profile reads it: the one place where the
// viewer looks at its variables and its terminal device for what the
// terminal is.
#pragma once

#include "display/terminal/terminal_profile.h"

namespace kvt {

// Whether tty_fd is a terminal and the tool in its foreground, the locale's
// character set from its name, and every variable the signs name
// (sign_variables) that is set.
TerminalEnvironment read_environment(int tty_fd);

}  // namespace kvt

/*
 * Edits a byte by drawing its fixed-width number over itself: four backspaces after each draw in
 * the loop put the next one on the same cells.
 */
#include "value_editor.h"

namespace kvt {
namespace {

void back_to_first_digit(Machine& machine) {
  for (int i = 0; i < 4; ++i) machine.console_write("\b");
}

}  // namespace

void show_value(Machine& machine, std::uint8_t v) {
  // A byte is at most 255, so the thousands digit stays 0: 207 gives 0, 2, 0, 7.
  const char digits[4] = {static_cast<char>('0' + v / 1000), static_cast<char>('0' + v / 100 % 10),
                          static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  for (char d : digits) machine.console_write(std::string_view(&d, 1));
}

bool edit_value(Machine& machine, std::uint8_t& field) {
  show_value(machine, field);
  back_to_first_digit(machine);
  while (true) {
    std::optional<Key> key = machine.read_key();
    if (!key) return false;
    switch (key->scan_code) {
      case scan::up:
      case scan::right:
        ++field;
        break;
      case scan::down:
      case scan::left:
        --field;
        break;
      default:
        break;
    }
    show_value(machine, field);
    back_to_first_digit(machine);
    // Outside the switch, so break leaves the loop, with the cursor still on the first digit.
    if (key->scan_code == scan::enter) break;
  }
  show_value(machine, field);
  return true;
}

}  // namespace kvt

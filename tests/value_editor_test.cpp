/*
 * Scripted keys are fed through edit_value on a fake machine, and the exact console text, the
 * stored byte and the return value are compared. The keys must be queued before the call, since
 * the editor takes them from the machine as it runs.
 */
#include "value_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/scripted_machine.h"

namespace kvt {
namespace {

// The last two separate scan code from character: ctrl_m has Enter's character but not its scan
// code, ctrl_enter the reverse, and only the latter accepts.
const Key enter{scan::enter, '\r'}, up{scan::up, 0}, down{scan::down, 0}, left{scan::left, 0},
    right{scan::right, 0}, letter{0x1E, 'a'}, ctrl_m{0x32, '\r'}, ctrl_enter{scan::enter, '\n'};

TEST(ValueEditor, KeyScripts) {
  const std::string bs = "\b\b\b\b";
  struct Case {
    const char* what;
    std::uint8_t start;
    std::vector<Key> keys;
    std::string console;
    std::uint8_t value;
  };
  // Each key adds one redraw and accepting adds a last one without backspaces, so Up then Enter on
  // 8 prints 0008, 0009, 0009, 0009.
  const Case cases[] = {
      {"single Enter on 8", 8, {enter}, "0008" + bs + "0008" + bs + "0008", 8},
      {"Up then Enter", 8, {up, enter}, "0008" + bs + "0009" + bs + "0009" + bs + "0009", 9},
      {"Up on 255 wraps", 255, {up, enter}, "0255" + bs + "0000" + bs + "0000" + bs + "0000", 0},
      {"Down on 0 wraps", 0, {down, enter}, "0000" + bs + "0255" + bs + "0255" + bs + "0255", 255},
      {"Right raises, Left lowers",
       100,
       {right, right, left, enter},
       "0100" + bs + "0101" + bs + "0102" + bs + "0101" + bs + "0101" + bs + "0101",
       101},
      {"a letter changes nothing but redraws",
       42,
       {letter, enter},
       "0042" + bs + "0042" + bs + "0042" + bs + "0042",
       42},
      {"Ctrl+M's scan code does not accept",
       7,
       {ctrl_m, ctrl_enter},
       "0007" + bs + "0007" + bs + "0007" + bs + "0007",
       7},
  };
  for (const Case& c : cases) {
    ScriptedMachine m("");
    m.keys.assign(c.keys.begin(), c.keys.end());
    std::uint8_t field = c.start;
    EXPECT_TRUE(edit_value(m, field)) << c.what;
    EXPECT_EQ(m.console, c.console) << c.what;
    EXPECT_EQ(field, c.value) << c.what;
    // An unread key would mean the editor accepted too early.
    EXPECT_TRUE(m.keys.empty()) << c.what;
  }
}

TEST(ValueEditor, EndOfInputStopsWithoutAccepting) {
  ScriptedMachine m("");
  m.keys = {up};
  std::uint8_t field = 8;
  EXPECT_FALSE(edit_value(m, field));
  // The trailing backspaces show that the cursor goes back before the next key is awaited.
  EXPECT_EQ(m.console, "0008\b\b\b\b0009\b\b\b\b");
}

TEST(ValueEditor, ShowValueDigits) {
  for (auto [v, text] :
       {std::pair{0, "0000"}, {9, "0009"}, {10, "0010"}, {95, "0095"}, {255, "0255"}}) {
    ScriptedMachine m("");
    show_value(m, static_cast<std::uint8_t>(v));
    EXPECT_EQ(m.console, text);
  }
}

}  // namespace
}  // namespace kvt

// The built maker in a real terminal, answered with real arrow keys.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kvt {
namespace {

using test::TempDir;
using test::TmuxSession;

class MakerInTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    test::write_bytes(dir / "Font.fnt", raw);
    // The shell outlives a Ctrl+C of the maker's to write down how it ended.
    std::string cmd = "trap true INT; " + test::recorded_run(std::string(KVTGEN_PATH) + " font");
    t = std::make_unique<TmuxSession>(80, 24, cmd, dir.path().string());
  }

  bool shows(const std::string& text) { return t->shows(text); }
  std::string status() { return test::wait_for_line(dir / "status.txt"); }
  void expect_settings_restored() {
    EXPECT_EQ(test::wait_for_line(dir / "after.txt"), test::read_text(dir / "before.txt"));
  }

  TempDir dir;
  std::vector<std::uint8_t> raw = test::counting_bytes(2000, 9);
  std::unique_ptr<TmuxSession> t;
};

TEST_F(MakerInTerminal, ArrowKeysAndEnterMakeTheFont) {
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  t->send_keys("Up Right Enter");  // 10
  ASSERT_TRUE(shows("Number of characters: 0095"));
  t->send_keys("Down Left Down Enter");  // 92
  ASSERT_TRUE(shows("Starting character: 0032"));
  t->send_keys("Left Enter");  // 31
  EXPECT_EQ(status(), "0\n");
  expect_settings_restored();

  std::vector<std::uint8_t> expected = {0x4B, 0x56, 0x54, 0x00, 8, 10, 92, 31,
                                        0,    0,    0,    0,    0, 0,  0,  0};
  expected.insert(expected.end(), raw.begin(), raw.begin() + 920);
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), expected);
  // No key was echoed: the console holds the prompts and numbers alone.
  std::string text = t->capture_text();
  EXPECT_NE(
      text.find("Width: 0008\nHeight: 0010\nNumber of characters: 0092\nStarting character: 0031"),
      std::string::npos)
      << text;
  EXPECT_EQ(test::list_folder(dir.path().string()),
            (std::vector<std::string>{"Font.fnt", "after.txt", "before.txt", "status.txt"}));
}

TEST_F(MakerInTerminal, CtrlCMidPromptLeavesFontAndTerminal) {
  ASSERT_TRUE(shows("Width: 0008"));
  t->send_keys("Up Enter");
  ASSERT_TRUE(shows("Height: 0008"));
  t->send_keys("C-c");
  EXPECT_EQ(status(), "130\n");
  expect_settings_restored();
  EXPECT_EQ(test::read_bytes(dir / "Font.fnt"), raw);
}

}  // namespace
}  // namespace kvt

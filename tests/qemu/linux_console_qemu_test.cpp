// The viewer on a real Linux console: Debian's kernel in QEMU with the
// bochs framebuffer. What the console shows (QEMU's screenshot) must be the
// screen the in-memory run draws, as real pixels where the viewer may write
// the framebuffer and as the cells of the console's own font where it may
// not; and the console must come back, with its text where it can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "console_vm.h"
#include "display/console/console_cells.h"
#include "display/console/framebuffer.h"
#include "support/fonts.h"
#include "support/scripted_machine.h"
#include "viewer_run.h"

namespace kvt {
namespace {

using test::ConsoleFont;
using test::ConsoleVm;
using test::Image;

// The console's colour as the framebuffer shows it: its default palette
// is the text colours of the screen's palette, in the other bit order.
Rgb console_rgb(ConsoleColour c) {
  return vga_palette()[static_cast<std::size_t>((c & 8) | (c & 1) << 2 | (c & 2) | (c & 4) >> 2)];
}

// How many pixels differ, and where the first one is.
std::string differences(const Image& shown, const Image& want) {
  if (shown.width != want.width || shown.height != want.height)
    return "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height) +
           ", expected " + std::to_string(want.width) + "x" + std::to_string(want.height);
  long count = 0;
  std::string first;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const Rgb a = shown.at(x, y), b = want.at(x, y);
      if (a == b) continue;
      if (count++ == 0)
        first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                std::to_string(a.r) + "/" + std::to_string(a.g) + "/" + std::to_string(a.b) +
                " not " + std::to_string(b.r) + "/" + std::to_string(b.g) + "/" +
                std::to_string(b.b);
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ," + first;
}

// Cells drawn through the console's font, over what is there.
void draw_cells(Image& img, const ConsoleFont& font, const std::vector<ConsoleCell>& cells,
                int cols, int first_row = 0) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int c = static_cast<int>(i) % cols, r = first_row + static_cast<int>(i) / cols;
    const std::optional<int> g = font.glyph_of(cells[i].symbol);
    ASSERT_TRUE(g.has_value()) << "the font has no glyph for U+" << std::hex
                               << static_cast<unsigned>(cells[i].symbol);
    const auto& rows = font.glyphs[static_cast<std::size_t>(*g)];
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x)
        img.at(c * font.width + x, r * font.height + y) =
            (rows[static_cast<std::size_t>(y)] >> (font.width - 1 - x)) & 1
                ? console_rgb(cells[i].foreground)
                : console_rgb(cells[i].background);
  }
}

// The console's underline cursor on a blank cell, as the framebuffer
// console draws it: the cell's last row, or two in fonts of 10 rows or more.
void draw_cursor(Image& img, const ConsoleFont& font, int col, int row) {
  const int lines = font.height < 10 ? 1 : 2;
  for (int y = font.height - lines; y < font.height; ++y)
    for (int x = 0; x < font.width; ++x)
      img.at(col * font.width + x, row * font.height + y) = console_rgb(7);
}

// The 1280x800 framebuffer all black.
Image black_screen() { return {1280, 800, std::vector<Rgb>(std::size_t{1280} * 800)}; }

using Clock = std::chrono::steady_clock;
// How long the console may take to show what is awaited, on an idle machine.
constexpr int screen_wait_ms = 20000;

std::vector<ConsoleCell> text_cells(const std::string& text) {
  std::vector<ConsoleCell> cells;
  for (char ch : text) cells.push_back({static_cast<char32_t>(ch), 7, 0});
  return cells;
}

class ViewerOnLinuxConsole : public testing::Test {
 protected:
  void SetUp() override {
    font_file = test::make_font(8, 8, 95, 32,
                                [](unsigned i) { return static_cast<std::uint8_t>(i * 37 + 1); });
    test::TempDir dir;
    test::write_bytes(dir / "font.kvt", font_file);
    ScriptedMachine m(dir.path().string());
    m.tail = "font";
    ASSERT_EQ(run_viewer(m), 0);
    expected = m.screen_at_key;
  }

  std::unique_ptr<ConsoleVm> boot(const std::string& kernel_args = "") {
    auto vm = std::make_unique<ConsoleVm>(kernel_args);
    if (!vm->ready()) {
      ADD_FAILURE() << "the guest did not come up";
      return nullptr;
    }
    EXPECT_TRUE(vm->send_file(font_file, "font.kvt") && vm->run("chmod 666 font.kvt"));
    return vm;
  }

  // The viewer on tty1 as its user's terminal, with the environment's
  // assignments in front: as the foreground job of a login shell, or
  // ("run") in a process group that no shell controls. Started from a
  // subshell, so that its end reaches the guest's first process and not
  // the shell the test types into (guest-init.sh says why).
  void start_viewer(ConsoleVm& vm, int uid, const std::string& assignments = "",
                    const std::string& how = "job") {
    ASSERT_TRUE(vm.run("rm -f status; (console_guest " + how + " /dev/tty1 " + std::to_string(uid) +
                       " '" + assignments + " kvtview font; echo $? > /tmp/status' &)"));
  }

  std::string status(ConsoleVm& vm) {
    auto s = vm.run("while [ ! -s status ]; do sleep 0.02; done; cat status");
    return s.value_or("(no status)");
  }

  // The screen at the largest integer scale, top left, the rest black, as
  // QEMU shows a framebuffer of this format.
  Image picture(int width, int height, const PixelFormat& format) {
    Image img{width, height, std::vector<Rgb>(static_cast<std::size_t>(width * height))};
    const int s = choose_scale(width, height);
    auto expand = [](std::uint32_t v, ChannelField f) {
      std::uint32_t c = (v >> f.offset) & ((1u << f.length) - 1);
      return static_cast<std::uint8_t>(
          f.length >= 8 ? c >> (f.length - 8) : (c << (8 - f.length)) | (c >> (2 * f.length - 8)));
    };
    for (int y = 0; y < 200 * s; ++y)
      for (int x = 0; x < 320 * s; ++x) {
        std::uint32_t v = pack_pixel(format, vga_palette()[expected.pixel(x / s, y / s)]);
        img.at(x, y) = {expand(v, format.red), expand(v, format.green), expand(v, format.blue)};
      }
    return img;
  }

  // Waits for the console to show want; the differences left otherwise.
  std::string wait_for(ConsoleVm& vm, const Image& want) {
    const auto end = Clock::now() + std::chrono::milliseconds(vm.scaled(screen_wait_ms));
    std::string diff;
    do {
      diff = differences(vm.screenshot(), want);
      if (diff.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return diff;
  }

  bool wait_until_not(ConsoleVm& vm, const Image& img) {
    const auto end = Clock::now() + std::chrono::milliseconds(vm.scaled(screen_wait_ms));
    do {
      if (!differences(vm.screenshot(), img).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
  }

  // Clears console tty, which must be the one shown, prints the lines on it
  // and waits until the screen shows them. The kernel paints the screen a
  // moment after the write returns, so a screenshot taken at once may miss
  // part of the text.
  Image print_on(ConsoleVm& vm, int tty, const std::vector<std::string>& lines) {
    std::string text = "\\033[H\\033[2J";
    for (const auto& line : lines) text += line + "\\n";
    EXPECT_TRUE(vm.run("printf '" + text + "' > /dev/tty" + std::to_string(tty)));
    const ConsoleFont font = vm.font();
    Image img = black_screen();
    for (std::size_t i = 0; i < lines.size(); ++i)
      draw_cells(img, font, text_cells(lines[i]), 160, static_cast<int>(i));
    draw_cursor(img, font, 0, static_cast<int>(lines.size()));
    EXPECT_EQ(wait_for(vm, img), "") << "the text printed on tty" << tty;
    return img;
  }

  // Prints a line on tty1 and waits for it to show: "typed after" on row
  // `row` of shown (cols cells a row), the cursor below it. Where the viewer
  // left the console is where the next output goes.
  std::string prints_after(ConsoleVm& vm, Image shown, int row, int cols = 160) {
    if (!vm.run("echo 'typed after' > /dev/tty1")) return "the guest did not print";
    const ConsoleFont font = vm.font();
    draw_cells(shown, font, text_cells("typed after"), cols, row);
    draw_cursor(shown, font, 0, row + 1);
    return wait_for(vm, shown);
  }

  std::vector<std::uint8_t> font_file;
  Screen expected;
};

const PixelFormat xrgb8888{.bits_per_pixel = 32, .red = {16, 8}, .green = {8, 8}, .blue = {0, 8}};
constexpr const char* text_before = "printf 'first line\\nsecond line\\n' > /dev/tty1";

TEST_F(ViewerOnLinuxConsole, FramebufferShowsRealPixelsAgainAfterASwitchAndGivesTheTextBack) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const Image before = print_on(*vm, 1, {"first line", "second line"});

  start_viewer(*vm, 0);
  const Image chart = picture(1280, 800, xrgb8888);
  EXPECT_EQ(wait_for(*vm, chart), "");

  // A continue that no stop of ours came before changes nothing: the text
  // saved before the picture is still what comes back at the end.
  ASSERT_TRUE(vm->run("kill -CONT $(pidof kvtview)"));
  EXPECT_EQ(wait_for(*vm, chart), "");

  // Another console shows its own text; coming back shows the chart again.
  ASSERT_TRUE(vm->run("chvt 2"));
  EXPECT_TRUE(wait_until_not(*vm, chart));
  ASSERT_TRUE(vm->run("chvt 1"));
  EXPECT_EQ(wait_for(*vm, chart), "");

  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  EXPECT_EQ(wait_for(*vm, before), "") << "the text before the viewer";
  EXPECT_EQ(prints_after(*vm, before, 2), "");
}

// A switch to another console while the picture is being drawn (here, the
// redraw a continue asks for) must leave that console its own text, wherever
// in the drawing the switch falls.
TEST_F(ViewerOnLinuxConsole, ASwitchDuringADrawLeavesTheOtherConsoleItsText) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(vm->run("chvt 2"));
  const Image second = print_on(*vm, 2, {"the second console"});
  ASSERT_TRUE(vm->run("chvt 1"));
  start_viewer(*vm, 0);
  const Image chart = picture(1280, 800, xrgb8888);
  ASSERT_EQ(wait_for(*vm, chart), "");
  for (int delay_us : {0, 200, 500, 1000, 2000, 4000, 8000, 16000}) {
    ASSERT_TRUE(
        vm->run("kill -CONT $(pidof kvtview); usleep " + std::to_string(delay_us) + "; chvt 2"));
    // Pixels that land late would come after the kernel painted tty2: it
    // must keep showing its text a while (longer where the guest is slower).
    std::string diff = wait_for(*vm, second);
    for (int i = 0; i < 5 && diff.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(vm->scaled(100)));
      diff = differences(vm->screenshot(), second);
    }
    EXPECT_EQ(diff, "") << "switched " << delay_us << " us after the redraw began";
    ASSERT_TRUE(vm->run("chvt 1"));
    ASSERT_EQ(wait_for(*vm, chart), "");
  }
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
}

TEST_F(ViewerOnLinuxConsole, SignalsGiveTheTextBackAndSigkillLeavesAWorkingConsole) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const Image chart = picture(1280, 800, xrgb8888);
  const ConsoleFont font = vm->font();
  struct Ending {
    const char* signal;
    const char* status;
    const char* shell_says;  // the shell's word on how the viewer ended
  };
  for (const Ending& e : {Ending{"TERM", "143\n", "Terminated"}, Ending{"INT", "130\n", ""},
                          Ending{"HUP", "129\n", "Hangup"}}) {
    const Image before = print_on(*vm, 1, {"first line", "second line"});
    start_viewer(*vm, 0);
    ASSERT_EQ(wait_for(*vm, chart), "");
    ASSERT_TRUE(vm->run("kill -" + std::string(e.signal) + " $(pidof kvtview)"));
    EXPECT_EQ(status(*vm), e.status) << e.signal;
    Image restored = before;
    const bool said = e.shell_says[0] != '\0';
    if (said) draw_cells(restored, font, text_cells(e.shell_says), 160, 2);
    draw_cursor(restored, font, 0, said ? 3 : 2);
    EXPECT_EQ(wait_for(*vm, restored), "") << "the text as it was, after SIG" << e.signal;
  }

  start_viewer(*vm, 0);
  ASSERT_EQ(wait_for(*vm, chart), "");
  ASSERT_TRUE(vm->run("kill -KILL $(pidof kvtview)"));
  EXPECT_EQ(status(*vm), "137\n");
  // Nothing gave the console back, but what is printed next shows: it paints
  // over the picture where it stands, from the top left where the viewer
  // left the cursor.
  ASSERT_TRUE(vm->run("echo 'printed after the kill' > /dev/tty1"));
  Image after = chart;
  draw_cells(after, font, text_cells("Killed"), 160, 0);
  draw_cells(after, font, text_cells("printed after the kill"), 160, 1);
  EXPECT_EQ(wait_for(*vm, after), "");
}

// Ctrl+Z gives the text back while the viewer is stopped and the continue
// shows the picture again; what was printed meanwhile (the shell's
// "Stopped" and fg's lines) is in the text given back at the end. The
// console is found by asking the kernel, whatever TERM says.
TEST_F(ViewerOnLinuxConsole, AStopGivesTheTextBackUntilTheContinue) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const Image before = print_on(*vm, 1, {"first line", "second line"});
  const Image chart = picture(1280, 800, xrgb8888);
  start_viewer(*vm, 0, "TERM=xterm-256color");
  ASSERT_EQ(wait_for(*vm, chart), "");
  ASSERT_TRUE(vm->run("kill -TSTP $(pidof kvtview)"));
  EXPECT_EQ(vm->run("while ! grep -q '^State:.T' /proc/$(pidof kvtview)/status; do sleep 0.02; "
                    "done; echo stopped"),
            "stopped\n");
  EXPECT_EQ(wait_for(*vm, before), "") << "while stopped";
  ASSERT_TRUE(vm->run("echo 'stopped meanwhile' > /dev/tty1"));
  Image stopped = before;
  const ConsoleFont font = vm->font();
  draw_cells(stopped, font, text_cells("stopped meanwhile"), 160, 2);
  draw_cursor(stopped, font, 0, 3);
  EXPECT_EQ(wait_for(*vm, stopped), "") << "printed while stopped";
  ASSERT_TRUE(vm->run("kill -CONT $(pidof kvtview)"));
  EXPECT_EQ(wait_for(*vm, chart), "") << "after the continue";
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  EXPECT_EQ(wait_for(*vm, stopped), "") << "at the end";
}

// Where no shell controls the viewer's process group the stop is dropped:
// the viewer goes on, with the picture and its keys as before.
TEST_F(ViewerOnLinuxConsole, AStopThatCannotHappenLeavesThePicture) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const Image chart = picture(1280, 800, xrgb8888);
  start_viewer(*vm, 0, "", "run");
  ASSERT_EQ(wait_for(*vm, chart), "");
  // Until the handler has run to its end (the signal neither pending nor
  // blocked) and left the key mode on.
  ASSERT_EQ(vm->run("P=$(pidof kvtview); kill -TSTP $P; while :; do w=0; "
                    "for m in $(grep -E '^(SigPnd|ShdPnd|SigBlk)' /proc/$P/status | cut -f2); do "
                    "[ $(( 0x$m >> 19 & 1 )) = 1 ] && w=1; done; "
                    "[ $w = 0 ] && stty -F /dev/tty1 -a | grep -q -- -icanon && break; "
                    "sleep 0.02; done; echo handled"),
            "handled\n");
  EXPECT_EQ(wait_for(*vm, chart), "");
  EXPECT_EQ(vm->run("grep '^State:' /proc/$(pidof kvtview)/status | cut -f2 | cut -c1"), "S\n");
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
}

// A user who may write the framebuffer but not read the console's text
// back: real pixels, then the screen cleared and the cursor home.
TEST_F(ViewerOnLinuxConsole, AUserWhoMayWriteTheFramebufferGetsPixelsAndAClearedScreen) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(vm->run("chmod 666 /dev/fb0"));
  print_on(*vm, 1, {"first line", "second line"});
  start_viewer(*vm, 1000);
  EXPECT_EQ(wait_for(*vm, picture(1280, 800, xrgb8888)), "");
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  EXPECT_EQ(prints_after(*vm, black_screen(), 0), "");
}

// A font of another cell size resizes the console, and the kernel paints
// the text layer over the picture: the picture comes back.
TEST_F(ViewerOnLinuxConsole, AResizedConsoleShowsThePictureAgain) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  start_viewer(*vm, 0);
  const Image chart = picture(1280, 800, xrgb8888);
  ASSERT_EQ(wait_for(*vm, chart), "");
  ASSERT_EQ(vm->run("setfont -C /dev/tty1 /fonts/spleen-5x8.psfu && stty -F /dev/tty1 size"),
            "100 256\n");
  EXPECT_EQ(wait_for(*vm, chart), "");
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
}

// A console resized while the picture is up gets its text back in its new
// size, as the kernel keeps the text of a console it resizes: from the top
// left, each line cut to the new width, and the lines above dropped where
// the cursor's line would fall below the last one.
TEST_F(ViewerOnLinuxConsole, AConsoleResizedMeanwhileGetsItsTextBackInItsNewSize) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const Image chart = picture(1280, 800, xrgb8888);

  // Fewer lines and columns (stty), the cursor on the 41st line of 50.
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) lines.push_back("line " + std::to_string(i));
  print_on(*vm, 1, lines);
  start_viewer(*vm, 0);
  ASSERT_EQ(wait_for(*vm, chart), "");
  ASSERT_EQ(vm->run("stty -F /dev/tty1 rows 30 cols 100 && stty -F /dev/tty1 size"), "30 100\n");
  ASSERT_EQ(wait_for(*vm, chart), "") << "drawn again after the resize";
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  const ConsoleFont font = vm->font();
  Image shrunk = black_screen();
  for (int row = 0; row < 29; ++row)
    draw_cells(shrunk, font, text_cells(lines[static_cast<std::size_t>(row) + 11]), 100, row);
  draw_cursor(shrunk, font, 0, 29);
  EXPECT_EQ(wait_for(*vm, shrunk), "") << "lines 12 to 40 of the text, the cursor below them";

  // A font of smaller cells: more lines and columns than the saved text, and
  // more columns than the console's own header can tell (255).
  const Image before = print_on(*vm, 1, {"first line", "second line"});
  start_viewer(*vm, 0);
  ASSERT_EQ(wait_for(*vm, chart), "");
  ASSERT_EQ(vm->run("setfont -C /dev/tty1 /fonts/spleen-5x8.psfu && stty -F /dev/tty1 size"),
            "100 256\n");
  ASSERT_EQ(wait_for(*vm, chart), "") << "drawn again after the new font";
  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  const ConsoleFont small = vm->font();
  Image grown = black_screen();
  draw_cells(grown, small, text_cells("first line"), 256, 0);
  draw_cells(grown, small, text_cells("second line"), 256, 1);
  draw_cursor(grown, small, 0, 2);
  EXPECT_EQ(wait_for(*vm, grown), "") << "the two lines in the new font";
  EXPECT_EQ(prints_after(*vm, grown, 2, 256), "");
}

// The bochs driver gives 32 bits a pixel only; the other formats are
// checked without a framebuffer.
TEST_F(ViewerOnLinuxConsole, SmallerFramebufferTakesASmallerScale) {
  auto vm = boot("video=640x480");
  ASSERT_TRUE(vm);
  ASSERT_EQ(vm->run("cat /sys/class/graphics/fb0/virtual_size"), "640,480\n");
  start_viewer(*vm, 0);
  EXPECT_EQ(wait_for(*vm, picture(640, 480, xrgb8888)), "");
  vm->sendkey("ret");
  EXPECT_EQ(status(*vm), "0\n");
}

// Without the right to write the framebuffer (an ordinary user), the cells
// of the console's own font; the console's text cannot be read back, so the
// screen is cleared and the cursor put home.
struct FontCase {
  const char* name;
  const char* setup;         // the shell command that changes the kernel's own font
  ConsoleCapabilities caps;  // what its Unicode table allows
};

class CellsOnLinuxConsole : public ViewerOnLinuxConsole,
                            public testing::WithParamInterface<FontCase> {};

TEST_P(CellsOnLinuxConsole, ShowsOnlyTheBlocksTheFontHas) {
  auto vm = boot();
  ASSERT_TRUE(vm);
  const std::string font_name = GetParam().name;
  ASSERT_EQ(vm->run(GetParam().setup + std::string(" && echo done")), "done\n");
  const ConsoleFont font = vm->font();
  ASSERT_GT(font.width, 0);
  std::vector<char32_t> symbols;
  for (auto [u, g] : font.unicode) symbols.push_back(u);
  const ConsoleCapabilities caps = capabilities_from_symbols(symbols);
  EXPECT_EQ(caps, GetParam().caps);
  // The console's size as the viewer asks for it.
  int rows = 0, cols = 0;
  std::istringstream(vm->run("stty -F /dev/tty1 size").value_or("")) >> rows >> cols;
  ASSERT_GT(cols, 0);

  ASSERT_TRUE(vm->run(text_before));
  start_viewer(*vm, 1000);
  Image want = black_screen();
  draw_cells(want, font, console_cells(expected, caps, cols, rows), cols);
  EXPECT_EQ(wait_for(*vm, want), "") << font_name << " at " << cols << "x" << rows;

  vm->sendkey("x");
  EXPECT_EQ(status(*vm), "0\n");
  // All blank but the cursor, home; then the console prints where it stands.
  EXPECT_EQ(vm->run("head -c 4 /dev/vcsa1 | od -An -tu1 | xargs | cut -d' ' -f3-"), "0 0\n")
      << "the cursor's column and row";
  EXPECT_EQ(prints_after(*vm, black_screen(), 0, cols), "");
}

// The kernel's font and spleen-8x16 have the half blocks, spleen-5x8 no
// block at all; the kernel's font with part of its Unicode table dropped
// stands for the fonts that have the full block only.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CellsOnLinuxConsole,
    testing::Values(
        FontCase{"BuiltIn", "true", {true, true}},
        FontCase{"Spleen8x16", "setfont -C /dev/tty1 /fonts/spleen-8x16.psfu", {true, true}},
        FontCase{"Spleen5x8", "setfont -C /dev/tty1 /fonts/spleen-5x8.psfu", {false, false}},
        FontCase{"OnlyTheFullBlock", "console_guest forget /dev/tty1 9600 9604", {false, true}},
        FontCase{"NoBlocks", "console_guest forget /dev/tty1 9600 9604 9608", {false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvt

// xterm.js, the terminal of VS Code, JupyterLab, ttyd and the cloud shells,
// in a real browser (Chromium driven by playwright-core) bridged to a pty
// running the viewer, at two window sizes: with its image addon the chart
// as a sixel image, pixel for pixel at the largest scale that fits; without
// it in cells, part by part; and after the key the terminal given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "display/terminal/cell_frame.h"
#include "support/cell_pixels.h"
#include "support/run_program.h"
#include "support/sample_screens.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kvt {
namespace {

// A number or the text after "key": in the bridge's result.
std::string json_field(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 4;
  return json.substr(start, json.find_first_of(",\n}", start) - start);
}

int json_int(const std::string& json, const std::string& key) {
  const std::string v = json_field(json, key);
  return v.empty() || v == "null" ? -1 : std::stoi(v);
}

class XtermJsPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/node", "/usr/bin/chromium", "/usr/bin/python3"})
      ASSERT_TRUE(std::filesystem::exists(program))
          << program << " is not installed (tools/install-deps.sh test installs it)";
    ASSERT_TRUE(std::filesystem::exists(XTERMJS_DIR "/node_modules/@xterm/xterm"))
        << "the npm packages are not in " XTERMJS_DIR " (the xtermjs_packages test installs them)";
    test::write_bytes(dir / "sample.kvt", test::sample_kvt_font(SAMPLE_FONT_PATH));
    chart = test::sample_chart(SAMPLE_FONT_PATH);
  }

  // Runs the viewer in xterm.js; returns the bridge's result.
  std::string run(int cols, int rows, bool image) {
    out = dir / ((image ? "image-" : "cells-") + std::to_string(cols));
    std::filesystem::create_directories(out);
    const std::string bridge = std::string(XTERMJS_DIR) + "/bridge.js";
    test::ProgramRun run;
    run.argv = {"/usr/bin/env",
                "TERM=xterm-256color",
                "COLORTERM=truecolor",
                "LANG=C.UTF-8",
                "/usr/bin/node",
                bridge,
                out,
                std::to_string(cols),
                std::to_string(rows),
                image ? "1" : "0",
                "cd '" + dir.path().string() + "' && exec " + KVTVIEW_PATH + " sample"};
    const test::ProgramResult r = test::run_program(run);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return test::read_text(out + "/result.json");
  }

  test::RgbImage shot(const std::string& name) const {
    std::string error;
    test::RgbImage image = test::read_with_imagemagick("png:" + out + "/" + name, out, error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
  }

  // The terminal as it was: the main screen, the cursor shown, no line
  // holding anything (no answer shown as text, nothing of the picture),
  // and nothing lit but the cursor in the first cell.
  void expect_given_back(const std::string& result) {
    EXPECT_EQ(json_int(result, "exit_status"), 0) << result;
    EXPECT_EQ(json_field(result, "buffer"), "\"normal\"");
    EXPECT_EQ(json_field(result, "cursor_hidden"), "false");
    const std::string lines = result.substr(result.find("\"lines\""));
    EXPECT_EQ(lines.find_first_not_of("\"lines: [,]\n}"), std::string::npos) << lines;
    const test::RgbImage after = shot("after.png");
    const int cw = json_int(result, "cell_width"), ch = json_int(result, "cell_height");
    long lit = 0;
    for (int y = 0; y < after.height; ++y)
      for (int x = 0; x < after.width; ++x)
        if ((x >= cw || y >= ch) && !(after.at(x, y) == Rgb{0, 0, 0})) ++lit;
    EXPECT_EQ(lit, 0) << "see " << out << "/after.png";
  }

  test::TempDir dir;
  std::string out;
  Screen chart;
};

// 100x50 and 79x44 cells of 8x16 pixels: 800x800, the largest image 640x400
// (scale 2; the cursor's line below it is kept free), and 632x704, scale 1.
TEST_F(XtermJsPixels, WithTheImageAddonTheChartIsASixelImage) {
  for (const auto& [cols, rows] : {std::pair{100, 50}, std::pair{79, 44}}) {
    SCOPED_TRACE(cols);
    const std::string result = run(cols, rows, true);
    const int cw = json_int(result, "cell_width"), ch = json_int(result, "cell_height");
    ASSERT_GT(cw, 0) << result;
    const int scale = std::min(cols * cw / 320, (rows - 1) * ch / 200);
    const test::ScreenMatch m = test::find_screen(shot("picture.png"), chart);
    EXPECT_TRUE(m.exact() && m.scale == scale)
        << test::describe(m) << " (scale " << scale << " wanted); see " << out << "/picture.png";
    expect_given_back(result);
  }
}

// Without it, cells: half blocks at 100x50, quadrants at 60x44 (too few
// columns for half blocks), which xterm.js draws itself.
TEST_F(XtermJsPixels, WithoutItTheChartIsInCells) {
  for (const auto& [cols, rows, pattern] : {std::tuple{100, 50, CellPattern::half_blocks},
                                            std::tuple{60, 44, CellPattern::quadrants}}) {
    SCOPED_TRACE(cols);
    ASSERT_EQ(choose_pattern(chart, cols, rows), pattern);
    const std::string result = run(cols, rows, false);
    const test::CellGrid grid{json_int(result, "x"), json_int(result, "y"),
                              json_int(result, "cell_width"), json_int(result, "cell_height")};
    ASSERT_GT(grid.width, 0) << result;
    EXPECT_EQ(
        test::wrong_parts(shot("picture.png"), grid, chart, pattern_size(pattern), cols, rows),
        std::vector<std::string>{})
        << "see " << out << "/picture.png";
    expect_given_back(result);
  }
}

}  // namespace
}  // namespace kvt

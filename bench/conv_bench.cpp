// kvtconv's conversions beside the least a reader of the same font must
// do, measured in the same run: a console font (gzip-compressed PSF with a
// Unicode table) read from its file and unpacked with zlib, against the
// same read then parsed, its glyphs chosen through cp437 and written as
// each kind. And BDF fonts of 4,096 to 65,536 glyphs, whose time must grow
// with the glyphs, not their square.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bdf_file.h"
#include "code_page.h"
#include "font_reading.h"
#include "glyph_choice.h"
#include "kvt_raw_files.h"
#include "png_chart.h"
#include "psf_file.h"

namespace {

using namespace kvt::conv;

const char* console_font = "/usr/share/consolefonts/Lat15-Fixed16.psf.gz";

std::vector<std::uint8_t> file_bytes(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// The floor: the file read and unpacked, as zcat would, and nothing more.
void BM_ReadConsoleFont(benchmark::State& state) {
  std::vector<std::uint8_t> out(1 << 20);
  for (auto _ : state) {
    const auto bytes = file_bytes(console_font);
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(z.total_out);
    inflateEnd(&z);
  }
}
BENCHMARK(BM_ReadConsoleFont);

enum Kind { kvt, psf, bdf, png };

void BM_ConvertConsoleFont(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const CodePage* cp437 = find_code_page("cp437");
  std::size_t written = 0;
  for (auto _ : state) {
    SourceFont source;
    if (read_font(file_bytes(console_font), std::nullopt, source))
      state.SkipWithError("unreadable");
    ChosenFont chosen;
    choose_glyphs(source, {cp437, std::nullopt, std::nullopt}, chosen);
    switch (kind) {
      case kvt:
        written = kvt_bytes(chosen.font).size();
        break;
      case psf:
        written = psf2_bytes(chosen.font, cp437).size();
        break;
      case bdf:
        written = bdf_text(chosen.font, cp437, "lat").size();
        break;
      case png: {
        std::vector<std::uint8_t> out;
        std::string error;
        png_bytes(draw_chart(chosen.font), 1, out, error);
        written = out.size();
        break;
      }
    }
    benchmark::DoNotOptimize(written);
  }
  state.counters["bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_ConvertConsoleFont)->ArgName("to_kvt_psf_bdf_png")->DenseRange(kvt, png);

// A BDF font of n 16x16 glyphs with boxes of their own, encodings 0 to n - 1.
std::vector<std::uint8_t> big_bdf(int n) {
  std::string s =
      "STARTFONT 2.1\nFONTBOUNDINGBOX 16 16 0 -4\nSTARTPROPERTIES 1\nCHARSET_REGISTRY "
      "\"ISO10646\"\nENDPROPERTIES\nCHARS " +
      std::to_string(n) + "\n";
  char row[8];
  for (int g = 0; g < n; ++g) {
    s += "STARTCHAR u" + std::to_string(g) + "\nENCODING " + std::to_string(g) +
         "\nSWIDTH 500 0\nDWIDTH 16 0\nBBX 12 10 2 -2\nBITMAP\n";
    for (int r = 0; r < 10; ++r) {
      std::snprintf(row, sizeof row, "%04X\n", (g * 37 + r * 11) & 0xFFF0);
      s += row;
    }
    s += "ENDCHAR\n";
  }
  s += "ENDFONT\n";
  return {s.begin(), s.end()};
}

void BM_ConvertBdf(benchmark::State& state) {
  const auto text = big_bdf(static_cast<int>(state.range(0)));
  const CodePage* cp437 = find_code_page("cp437");
  for (auto _ : state) {
    SourceFont source;
    if (read_font(text, std::nullopt, source)) state.SkipWithError("unreadable");
    ChosenFont chosen;
    choose_glyphs(source, {cp437, std::nullopt, std::nullopt}, chosen);
    benchmark::DoNotOptimize(kvt_bytes(chosen.font).size());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConvertBdf)->RangeMultiplier(2)->Range(4096, 65536)->Complexity();

}  // namespace

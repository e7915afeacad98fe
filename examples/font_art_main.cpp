// font_art ART OUTPUT: turns a font kept as text art into a raw font file.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "font_art.h"

// Exits with 2 for wrong usage and 1 for a failed read, parse or write.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: font_art ART.txt OUTPUT.fnt\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "font_art: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = kvt::examples::parse_font_art(text);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << argv[1] << ": " << *error << "\n";
    return 1;
  }
  auto bytes = kvt::examples::raw_font(std::get<kvt::examples::FontArt>(parsed));
  // Opened only once the art has parsed, as opening empties the file: an error in the art leaves
  // an earlier output as it was.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out a late write error before success is reported; a failed open is caught
  // here too.
  if (!out.flush()) {
    std::cerr << "font_art: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

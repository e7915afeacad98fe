// The floor for a whole run: a program that reads the same file and prints
// one line, and nothing else.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  static unsigned char buffer[65536];
  std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  std::printf("read %zu bytes\n", n);
  return 0;
}

/*
 * Gives a test a folder of its own and small helpers for the files in it. TempDir creates the
 * folder and its destructor deletes it, while the free functions take any path. Reading and
 * writing report no failure: a file that cannot be opened reads as no bytes.
 */
#include "temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "files/file_times.h"

namespace kvt::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string tmpl = (parent / "kvt-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so the path is taken from tmpl afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the folder's permissions away, and without them its entries could not be
  // removed. Both calls report through ec, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string file_tail(const std::string& path, std::size_t n) {
  const std::vector<std::uint8_t> b = read_bytes(path);
  // A file shorter than n is returned whole.
  return std::string(b.end() - static_cast<std::ptrdiff_t>(std::min(n, b.size())), b.end());
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t start) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(start + i);
  return v;
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void wait_for_a_later_change_time(const std::string& path) {
  struct stat then;
  if (::stat(path.c_str(), &then) != 0) return;
  // The probe lies beside path, so both times come from the same file system. It gives up after
  // 10000 tries, at least ten seconds.
  const std::string probe = path + ".clock";
  for (int tries = 0; tries < 10000; ++tries) {
    write_bytes(probe, {1});
    struct stat now;
    const bool later = ::stat(probe.c_str(), &now) == 0 && change_time(now) > change_time(then);
    std::filesystem::remove(probe);
    if (later) return;
    usleep(1000);
  }
}

}  // namespace kvt::test

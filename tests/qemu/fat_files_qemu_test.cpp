// Fonts on the file systems of USB sticks, vfat and exfat, which store no
// owner and no permissions: on Debian's kernel in QEMU (a loop-mounted
// image of each), kvtgen rewrites a font and kvtconv makes an output and
// writes over it, as root and as a user whose chmod the kernel refuses
// there, and a run killed with SIGKILL at a random moment leaves
// the old file or the new one, never a part, with what it left beside the
// font removed by the next kvtgen (fat-check.sh, beside this file).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console_vm.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::ConsoleVm;

TEST(FontsOnFat, MadeAndConvertedOnVfatAndExfatAndKilledAtRandom) {
  ConsoleVm vm;
  ASSERT_TRUE(vm.ready()) << "the guest did not come up";
  ASSERT_TRUE(vm.send_file(test::read_bytes(FAT_CHECK_SCRIPT), "check.sh"));
  struct FileSystem {
    const char* name;
    const char* make;
  };
  for (const FileSystem& fs : {FileSystem{"vfat", "mkdosfs"}, FileSystem{"exfat", "mkfs.exfat"}}) {
    const std::string n = fs.name;
    const auto checked = vm.run("sh check.sh " + n + " " + fs.make + " 40", 600000);
    ASSERT_TRUE(checked) << n << ": the checks did not finish";
    EXPECT_EQ(checked->find("FAIL"), std::string::npos) << *checked;
    const std::size_t done = checked->find("done " + n + ":");
    ASSERT_NE(done, std::string::npos) << *checked;
    std::cout << checked->substr(done) << std::flush;  // what the kills left
  }
}

}  // namespace
}  // namespace kvt

#include <string>
#include <vector>

#include "convert_run.h"
#include "posix_converter_env.h"

int main(int argc, char** argv) {
  kvt::SystemFileSystem fs;
  kvt::conv::PosixConverterEnv env(fs);
  return kvt::conv::run_converter(std::vector<std::string>(argv + 1, argv + argc), env);
}

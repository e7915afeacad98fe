// kvtconv from the command line to the exit status: read the input,
// choose the glyphs, write the output, and say on standard error what went
// wrong or what is missing.
#pragma once

#include <string>
#include <vector>

#include "converter_env.h"

namespace kvt::conv {

inline constexpr int status_done = 0;
inline constexpr int status_file_failed = 1;
inline constexpr int status_usage = 2;

// args are the words after the program's name.
int run_converter(const std::vector<std::string>& args, ConverterEnv& env);

}  // namespace kvt::conv

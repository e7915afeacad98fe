// kvtconv from the command line to the exit status: read the input,
// choose the glyphs, write the output, and say on standard error what went
// wrong or what is missing.
#pragma once

#include <string>
#include <vector>

#include "converter_env.h"
#include "exit_status.h"

namespace kvt::conv {

// args are the words after the program's name.
int run_converter(const std::vector<std::string>& args, ConverterEnv& env);

}  // namespace kvt::conv

// Which files velk time reads and writes, checked against each other by
// the file they name, so that no output overwrites an input or another
// output under a second name.
#pragma once

#include "time_options.hpp"

#include <string>
#include <vector>

namespace velk_cli {

// A usage error's message when two of the options' files (exports, -o,
// --save-baseline, each --output file of the commands, --compare-baseline,
// --input) are one file, or "" when none is: one file written twice, or
// written and read, clashes, but for the baseline compared with and then
// saved anew, the commands' outputs one after another, and two readers.
[[nodiscard]] std::string clashing(const Time_options& o, const std::vector<std::string>& command_outputs);

}  // namespace velk_cli

// velk fmt and velk parse: counts of nanoseconds to span texts and back,
// from the arguments or one a line from standard input.
#pragma once

#include "subcommand.hpp"

namespace velk_cli {

[[nodiscard]] Subcommand fmt_command(CLI::App& app);
[[nodiscard]] Subcommand parse_command(CLI::App& app);

}  // namespace velk_cli

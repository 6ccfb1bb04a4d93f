// velk now and velk period: the monotonic clock's reading and resolution.
#pragma once

#include "subcommand.hpp"

namespace velk_cli {

[[nodiscard]] Subcommand now_command(CLI::App& app);
[[nodiscard]] Subcommand period_command(CLI::App& app);

}  // namespace velk_cli

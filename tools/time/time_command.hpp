// velk time: runs commands, each a series of runs interleaved with the
// others', and reports their times and how they compare.
#pragma once

#include "subcommand.hpp"
#include "time_options.hpp"

namespace velk_cli {

// Runs what o asks for and writes the report (to standard error, or to
// o.report_file) and the exports, each file whole or not at all.  The status
// velk exits with is one of time_exit_statuses (exit_status.hpp).
[[nodiscard]] int run_time(const Time_options& o);

// `time` for velk's dispatcher: its options, the command's words set apart
// from the parser (command_start), the checks of what the parser cannot
// check, and run_time.
[[nodiscard]] Subcommand time_command(CLI::App& app);

}  // namespace velk_cli

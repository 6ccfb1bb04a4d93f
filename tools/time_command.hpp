// velk time: runs commands, each a series of runs interleaved with the
// others', and reports their times and how they compare.
#pragma once

#include "time_options.hpp"

namespace velk_cli {

// Runs what o asks for and writes the report (to standard error, or to
// o.output) and the exports.  The status velk exits with: the first failing
// run's own, 128 + n when signal n ended it or interrupted velk, 126 when a
// command cannot be run, 127 when it is not found, 3 when a command is
// slower than its baseline beyond the threshold, 125 when velk itself fails
// (a report or baseline it cannot write or read), 2 for a command line
// that asks for something impossible.  A series stops at its first failing
// run unless o.ignore_failure, and at an interrupt or quit whatever was
// asked; the run that an interrupt cut short counts nowhere.
[[nodiscard]] int run_time(const Time_options& o);

}  // namespace velk_cli

// velk time: runs a command, or a series of runs, and reports its times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk_cli {

// What `velk time` was asked for.
struct Time_options {
  std::vector<std::string> command;
  std::uint64_t runs = 1;
  std::uint64_t warmup = 0;
  std::string output;
  std::string format = "text";
  bool quiet_command = false;
  bool ignore_failure = false;
  bool histogram = false;
  bool ascii = false;
};

// Runs o.command as asked and writes the report (to standard error, or to
// o.output); the status velk exits with: the command's own, 128 + n when
// signal n ended it, 126 when it cannot be run, 127 when it is not found,
// 125 when velk itself fails.  A series stops at its first failing run
// unless o.ignore_failure, and at an interrupt or quit whatever was asked.
[[nodiscard]] int run_time(const Time_options& o);

}  // namespace velk_cli

// How the velk command speaks: its messages on standard error, and the
// exit statuses they go with.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velk_cli {

constexpr int exit_bad_input = 1;      // a bad count or text, or a failure of the system
constexpr int exit_usage = 2;          // a command line that does not parse
constexpr int exit_slower_than_baseline = 3;  // velk time: a command slower than its baseline allows
constexpr int exit_velk_failed = 125;  // velk time could not do its own part
constexpr int exit_cannot_run = 126;   // the command was found but cannot be run
constexpr int exit_not_found = 127;    // the command was not found

inline void write_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// "velk: " message, as one line written at once, after what was written to
// standard output before it: into a pipe too (2>&1 | less), a bad line's
// message stands between the lines around it.
inline void error(std::string_view message) {
  std::fflush(stdout);
  std::string line = "velk: ";
  line += message;
  line += '\n';
  write_err(line);
}

}  // namespace velk_cli

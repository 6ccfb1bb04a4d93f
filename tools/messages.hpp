// How the velk command speaks: its messages on standard error, and the
// exit statuses they go with.
#pragma once

#include "exit_status.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace velk_cli {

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

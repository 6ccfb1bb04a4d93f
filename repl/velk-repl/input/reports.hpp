// The loop's own reports: where a step came from, and its errors.
#pragma once

#include <cstddef>
#include <string_view>

#include <velk/formatter.hpp>

namespace velk_repl {

// Where a step came from, for the loop's own messages: a script's file and
// line, or the prompt (no file).
struct Origin {
  std::string_view file;
  std::size_t line = 0;
};

// "velk-repl: error: message", or "file:line: error: message" for a step of
// a script.
void report(velk::Formatter& reports, Origin where, std::string_view message);

}  // namespace velk_repl

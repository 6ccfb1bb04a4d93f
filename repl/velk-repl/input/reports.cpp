/*
 * Prefixes an error with the script's file and line, or the program's name when there is no file.
 */
#include "input/reports.hpp"

#include <cstdint>

namespace velk_repl {

void report(velk::Formatter& reports, Origin where, std::string_view message) {
  if (where.file.empty()) {
    reports.printf("velk-repl: error: %s\n", message);
  } else {
    reports.printf("%s:%Lu: error: %s\n", where.file, std::uint64_t{where.line}, message);
  }
}

}  // namespace velk_repl

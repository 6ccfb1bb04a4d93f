// The loop's commands: lines whose first non-blank character is '%'.  One
// table in commands.cpp names them, checks their arguments, runs them, and
// writes %help and the commands' part of the program's usage.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velk/formatter.hpp>

#include "input/completion.hpp"
#include "input/reports.hpp"
#include "input/timeit.hpp"

namespace velk_repl {

// What the commands act on: the session.
class Command_target {
 public:
  virtual bool load_library(std::string_view name, Origin where, velk::Formatter& reports) = 0;
  virtual bool use_file(std::string_view name, Origin where, velk::Formatter& reports) = 0;
  virtual void quit() = 0;
  // %timeit: compiles the expression into a loop, times it and prints the
  // line describe() makes.
  virtual bool time_loops(const Timeit_request& request, Origin where, velk::Formatter& reports) = 0;
  // %time: runs code once, as typed, and prints its wall and CPU time.
  virtual bool time_once(std::string_view code, Origin where, velk::Formatter& reports) = 0;
  // Takes back the last `count` inputs typed at the prompt.
  virtual bool undo(std::size_t count, Origin where, velk::Formatter& reports) = 0;

 protected:
  Command_target() = default;
  Command_target(const Command_target&) = default;
  Command_target& operator=(const Command_target&) = default;
  ~Command_target() = default;
};

// Runs a command piece's text ("%lib libvelk.so"); answers false after
// reporting why on `reports` when the command is unknown, its argument
// wrong, or it failed.
bool run_command(std::string_view text, Command_target& target, Origin where, velk::Formatter& reports);

// Completions of a command's name being typed ("%u": "%undo", "%use").
[[nodiscard]] std::vector<Completion> complete_command(std::string_view typed);

// The commands as the usage text names them: "%lib LIBRARY, %use FILE, ...
// and %quit".
[[nodiscard]] std::string command_synopsis();

}  // namespace velk_repl

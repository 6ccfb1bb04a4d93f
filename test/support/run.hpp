// Runs a program for a test, feeding its standard input and collecting
// its standard output and error apart.  The one way every test of a real
// binary starts it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velk_test {

struct Command {
  std::vector<std::string> argv{};  // the program's path first
  std::string input{};              // its whole standard input
  // "NAME=value" sets NAME, "NAME" alone removes it; the rest of the test's
  // own environment is passed on.
  std::vector<std::string> env{};
  std::filesystem::path dir{};  // the working directory; empty for the test's own
  bool merged = false;        // standard error into standard output's pipe
  // Standard error a pseudo-terminal of 80 columns rather than a pipe,
  // for what a program writes only to a terminal (not with merged).
  bool error_on_terminal = false;
  std::chrono::seconds time_limit{120};
};

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not exit
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;

  // As a shell reports it: the exit status, or 128 + the signal.
  [[nodiscard]] int shell_status() const noexcept { return signal != 0 ? 128 + signal : status; }
};

// Starts the program with SIGINT, SIGQUIT and SIGPIPE at their defaults,
// whatever the test runner ignores, and waits for it; a program still
// running at the time limit is killed (signal SIGKILL).  What goes wrong
// in the runner itself is written to standard error, with status -1.
Outcome run(const Command& command);

}  // namespace velk_test

// One subcommand of the velk command, as the dispatcher in velk.cpp sees
// it: what it adds to the parser and how it runs once chosen.  A new one is
// a function that returns one of these, listed in main.
#pragma once

// CLI11's parser is named here, not included: the header is large, and
// only the files that build the command line need it.
namespace CLI {
class App;
}  // namespace CLI

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_cli {

struct Subcommand {
  CLI::App* app = nullptr;  // as added to velk's parser
  // Runs it, once the command line is parsed with it chosen: the status
  // velk exits with.
  std::function<int()> run;
  // Takes out of `args` (the arguments after the subcommand's name) those
  // the parser must never see, such as velk time's command; none when empty.
  std::function<void(std::vector<std::string>& args)> take_own_words;
};

// A message about the command line, the usage of `where` and where to
// find help, on standard error.
void usage_error(const CLI::App& where, std::string_view message);

// Text to standard output, which is buffered.
void write_out(std::string_view text);
// A failed write to standard output shows up only here, at the end: the
// status to exit with, 1 (bad input) in place of 0 when it failed.
[[nodiscard]] int finish_output(int status);

}  // namespace velk_cli

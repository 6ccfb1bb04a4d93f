// velk: monotonic time on the command line.
//
//   velk fmt [--raw|--ascii|--exact] [COUNT...]
//                                       counts of nanoseconds as text, one a line
//   velk parse [TEXT...]                span texts back to counts of nanoseconds
//   velk time [OPTIONS] [--] COMMAND... [::: COMMAND...]
//                                       run commands, each a series of runs, then
//                                       report their times and how they compare
//   velk hist [OPTIONS] [FILE...]       HdrHistogram logs or encoded histograms
//                                       as percentile tables in spans
//   velk now [--raw]                    the current monotonic timestamp
//   velk period [--raw]                 the clock's resolution
//
// Each subcommand lives in files of its own (time in time/); this file
// only dispatches.  Results go to standard output, `time`'s report too;
// messages to standard error.  Exit status: 0; 1 for bad input or a failure
// of the system; 2 for a command line that does not parse; `time`'s own
// are listed in exit_status.hpp.
#include "clock_commands.hpp"
#include "hist/hist_command.hpp"
#include "messages.hpp"
#include "shown.hpp"
#include "span_commands.hpp"
#include "subcommand.hpp"
#include "time_command.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using velk_cli::error;
using velk_cli::exit_bad_input;
using velk_cli::exit_usage;
using velk_cli::shown;

// velk hist, whose options live as long as the dispatcher's list.
velk_cli::Subcommand hist_command(CLI::App& app) {
  auto options = std::make_shared<velk_cli::Hist_options>();
  return {velk_cli::add_hist_command(app, *options), [options] { return velk_cli::run_hist(*options); }, {}};
}

// The message for arguments that no command or option took, in the order
// given.
std::string strays_message(const std::vector<std::string>& strays, bool command_expected) {
  if (command_expected && !strays.front().starts_with('-')) return "unknown command '" + shown(strays.front()) + "'";
  if (strays.size() == 1) {
    const bool option = strays.front().starts_with('-') && strays.front() != "-";
    return std::string{option ? "unknown option '" : "unexpected argument '"} + shown(strays.front()) + "'";
  }
  std::string message = "unexpected arguments:";
  for (const auto& s : strays) message += " '" + shown(s) + "'";
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velk: monotonic time on the command line.", "velk"};
  app.set_version_flag("--version", "velk " VELK_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);
  // Arguments that nothing takes are kept, in order, for a message of our own.
  app.allow_extras();

  const std::vector<velk_cli::Subcommand> subcommands{
      velk_cli::fmt_command(app), velk_cli::parse_command(app), velk_cli::time_command(app),
      hist_command(app),          velk_cli::now_command(app),   velk_cli::period_command(app)};
  for (const auto& sub : subcommands) sub.app->allow_extras();
  // Set last, so that the subcommands do not inherit it.
  app.footer(
      "Spans print as \"999ns\", \"1.05μs\", \"59.9s\", \"1h30min\", \"584a198d\": never less than they\n"
      "hold.  Run 'velk COMMAND --help' for a command's own help.");

  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& sub : subcommands) {
    if (!args.empty() && args[0] == sub.app->get_name() && sub.take_own_words) {
      std::vector<std::string> rest(args.begin() + 1, args.end());
      sub.take_own_words(rest);
      args.resize(1);
      args.insert(args.end(), rest.begin(), rest.end());
    }
  }
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    const auto& parsed = app.get_subcommands();
    velk_cli::usage_error(parsed.empty() ? app : *parsed.back(), shown(e.what(), 256));
    return exit_usage;
  }

  const auto& parsed = app.get_subcommands();
  const CLI::App& where = parsed.empty() ? app : *parsed.back();
  std::vector<std::string> strays = where.remaining();
  // The parser keeps the "--" that ends the options among them.
  if (const auto dashes = std::find(strays.begin(), strays.end(), "--"); dashes != strays.end()) strays.erase(dashes);
  if (!strays.empty()) {
    velk_cli::usage_error(where, strays_message(strays, parsed.empty()));
    return exit_usage;
  }

  try {
    for (const auto& sub : subcommands) {
      if (sub.app->parsed()) return sub.run();
    }
  } catch (const velk::System_error& e) {
    error(e.what());
    return exit_bad_input;
  }
  velk_cli::usage_error(app, "a command is required: fmt, parse, time, hist, now or period");
  return exit_usage;
}

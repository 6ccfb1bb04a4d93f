// The command line of velk time: its options, where its own options end
// and the command's words begin, and the commands it asks for, expanded
// over their parameters.
#pragma once

// CLI11's parser is named here, not included: the header is large, and
// only the files that build the command line need it.
namespace CLI {
class App;
}  // namespace CLI

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace velk_cli {

// What `velk time` was asked for.
struct Time_options {
  // The commands' words, one command after another separated by ":::".
  std::vector<std::string> command;
  std::optional<std::uint64_t> runs;  // none: as many as fill about 3 s, within min_runs and max_runs
  std::optional<std::uint64_t> min_runs;  // none: 10, or max_runs when that is less
  std::uint64_t max_runs = 1000000;
  std::uint64_t warmup = 0;
  std::string report_file;  // -o: the report's file instead of standard error
  std::string format = "text";
  // Where the commands' output goes: null (the default), pipe, inherit or
  // a file; one for all commands, or one for each group of words.
  std::vector<std::string> output;
  bool show_output = false;    // --output=inherit
  bool quiet_command = false;  // --output=null, the default, as older versions had it
  std::vector<std::string> command_names;  // -n: one for each group of words, in order
  std::string time_unit = "auto";
  bool ignore_failure = false;
  bool histogram = false;
  bool ascii = false;
  bool shell = false;
  bool shuffle = false;
  std::optional<std::uint64_t> seed;
  std::vector<std::tuple<std::string, std::string, std::string>> scans;  // NAME FROM TO
  std::optional<std::string> step;
  std::vector<std::pair<std::string, std::string>> lists;  // NAME a,b,c
  std::string prepare, setup, cleanup;
  std::string export_json, export_velk_json, export_markdown, export_asciidoc, export_orgmode, export_csv, export_html;
  std::string save_baseline, compare_baseline;
  std::string threshold = "5%";
  std::string timeout, max_time;  // spans; empty for none
};

// The shell that --shell and --prepare, --setup and --cleanup use.
inline constexpr const char* shell_path = "/bin/sh";

// Adds `time` and its options to app, to fill o.
CLI::App* add_time_command(CLI::App& app, Time_options& o);

// Where the command begins in `args`, the arguments after "time": the
// first that is neither one of time's options nor a value of one (how many
// values each takes comes from its definition in `time`), or the one after
// "--".  The command's words are never given to the parser: whatever they
// hold ("--", "-c", "-n") stays theirs.
struct Command_start {
  std::size_t options_end = 0;  // args[0, options_end) are time's options
  std::size_t command = 0;      // args[command, end) are the command's words
};
[[nodiscard]] Command_start command_start(const CLI::App& time, const std::vector<std::string>& args);

// One command to measure, with its parameters put in.
struct Planned {
  std::vector<std::string> words;                           // what runs (with --shell, the shell and the script)
  std::string name;                                         // -n's, or the command as the user wrote it, for reports
  std::vector<std::string> given;                           // the user's words, parameters put in
  std::vector<std::pair<std::string, std::string>> parameters;  // name and value, in the order given
  std::string prepare, setup, cleanup;                      // with the parameters put in; empty for none
  std::size_t group = 0;                                    // which group of words, from 0
};

// --time-unit: every time in the text and table reports in one unit, or
// in the one velk's printer picks for each (automatic).
enum class Time_unit { automatic, ns, us, ms, s };

// The commands that o asks for, each group of words between ":::" once for
// each combination of the parameters' values (the first parameter varying
// slowest); or a message saying what is wrong with the command line, such
// as a "{name}" that no parameter defines, where there are parameters.
struct Plan {
  std::vector<Planned> commands;
  double threshold = 0.05;  // --threshold as a share
  std::uint64_t min_runs = 10;  // the least number of runs when chosen by time
  std::optional<std::uint64_t> timeout_ns, max_time_ns;
  Time_unit time_unit = Time_unit::automatic;
  // Where each group's output goes, as given to --output: "null", "pipe",
  // "inherit" or a file.
  std::vector<std::string> output;
  std::string error;
};
[[nodiscard]] Plan plan(const Time_options& o);

// The words as one line: words with spaces or quotes in single quotes.
[[nodiscard]] std::string joined(const std::vector<std::string>& words);

// Every "{name}" in text replaced by its value.
[[nodiscard]] std::string substituted(std::string_view text,
                                      const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace velk_cli

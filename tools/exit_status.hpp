// The velk command's exit statuses, in one place: the code uses the
// constants, and `velk time --help`, the manual page and docs/command.md quote
// the table below (a test holds them to it).
#pragma once

#include <string>
#include <string_view>

namespace velk_cli {

inline constexpr int exit_bad_input = 1;             // fmt, parse, now, period: a bad count or text, a failing system
inline constexpr int exit_usage = 2;                 // a command line that does not parse, or asks for too much
inline constexpr int exit_slower_than_baseline = 3;  // time: a command slower than its baseline allows
inline constexpr int exit_too_few_runs = 4;          // time: too few runs to compare with the baseline
inline constexpr int exit_timed_out = 124;           // time: a run past --timeout, the series past --max-time
inline constexpr int exit_velk_failed = 125;         // time: velk could not do its own part
inline constexpr int exit_cannot_run = 126;          // time: the command was found but cannot be run
inline constexpr int exit_not_found = 127;           // time: the command was not found

// One status of `velk time` and when it is given.
struct Exit_status {
  std::string_view code;  // "3", or a range such as "128+n"
  std::string_view when;
};

// `velk time`'s statuses, in the order that a script should test them.
inline constexpr Exit_status time_exit_statuses[] = {
    {"0", "every run succeeded, and no command is slower than its baseline allows"},
    {"1-255", "the first failing run's own exit status (with --ignore-failure as well); a --prepare, --setup or "
              "--cleanup that fails exits with its own"},
    {"128+n", "signal n ended the first failing run, or ended the series (SIGINT, SIGQUIT, SIGTERM, SIGHUP)"},
    {"2", "a command line that does not parse or that asks for something velk refuses"},
    {"3", "a command is slower than its baseline beyond the threshold"},
    {"4", "too few runs to compare a command with its baseline, or no baseline of the command's name"},
    {"124", "a run went past --timeout, or the series past --max-time"},
    {"125", "velk itself failed: a baseline it cannot read or refuses, a report it cannot write"},
    {"126", "a command cannot be run"},
    {"127", "a command is not found"},
};

// The table as `velk time --help` ends: "Exit status:" and a line a status.
inline std::string time_exit_status_text() {
  std::string out = "Exit status:\n";
  for (const Exit_status& s : time_exit_statuses) {
    std::string code{s.code};
    code.resize(7, ' ');
    out += "  " + code + std::string{s.when} + "\n";
  }
  return out;
}

}  // namespace velk_cli

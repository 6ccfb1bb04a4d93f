// Reading a saved baseline: the real times of each command in a JSON
// report of velk time's, read with stated limits, since a baseline comes
// from wherever a CI job found it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_cli {

// The most that velk reads of a baseline file, and how deep its JSON may
// nest (a report nests 5 deep).
inline constexpr std::size_t baseline_most_bytes = 256 * 1024 * 1024;
inline constexpr std::size_t baseline_most_depth = 32;

// The real times of one command in a baseline, the latest session's, and
// the median of each session the baseline holds.
struct Baseline_entry {
  std::string name;
  std::vector<std::uint64_t> real;        // the values of `metric`: real times unless the baseline says otherwise
  std::vector<std::uint64_t> sessions{};  // oldest first, the latest last; empty: one, of `real`
  std::string metric = "real";            // --metric's name
  std::string method = "clock";           // how it was counted: "clock", "wait4", "perf_event_open", "valgrind-callgrind"
  // Its times of each kind, in ns, where the file holds them (hyperfine's
  // layout: real times only), to show beside the command's.
  std::vector<std::uint64_t> real_ns{}, user_ns{}, sys_ns{};
};

// The most sessions a baseline keeps: saving onto a baseline of the same
// commands adds the new session and drops the oldest past this.
inline constexpr std::size_t baseline_most_sessions = 10;

// The least spread between sessions that a comparison assumes, as the
// standard deviation of a session's log time (about a share of the time):
// what one session cannot show, and a floor under what a few show.
inline constexpr double session_spread_floor = 0.02;

// The baseline in a JSON report's text, or none with a message saying what
// is wrong: text that is not JSON or nests deeper than
// baseline_most_depth, a report without results, a time that is not a
// whole count from 1 ns up to 2^64 - 2 ns (0 and 2^64 - 1, "forever", are
// not times a run took), a baseline without any command's times.
[[nodiscard]] std::optional<std::vector<Baseline_entry>> baseline_of(std::string_view text, std::string& error);

// A baseline's text for a report's JSON text (json_report): the report
// and its sessions, each with its provenance and each command's median
// real time, oldest first.  The sessions of `old`, the file it replaces
// (none: no file, or not a baseline), are carried on when it holds the
// same commands, up to baseline_most_sessions with this one; otherwise
// the baseline starts anew, and `note` says why.
// `metric` and `method` name what `values` hold (each command's, by name,
// in the order of its runs); other than real times, they are kept beside
// each result ("metric_values").
struct Baseline_metric {
  std::string metric = "real", method = "clock";
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> values;
};
[[nodiscard]] std::string with_sessions(const std::string& report, const std::optional<std::string>& old,
                                        const nlohmann::json& provenance, const Baseline_metric& metric,
                                        std::string& note);

// The provenance of a baseline's latest session, or null.
[[nodiscard]] nlohmann::json latest_provenance(std::string_view text);

// The file at path, read whole up to baseline_most_bytes; none with a
// message when it cannot be read or is larger.  A FIFO or pipe is read
// until its writer ends; wake_fd, when there is one, readable (a signal
// for velk) ends that wait: none, errno EINTR.
[[nodiscard]] std::optional<std::string> read_bounded(const std::string& path, std::string& error, int wake_fd = -1);

}  // namespace velk_cli

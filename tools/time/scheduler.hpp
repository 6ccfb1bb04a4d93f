// velk time's series: which run comes next, when the series stops, what
// each outcome means for the report.  It starts nothing itself: an
// Executor does, so that tests drive it with scripted outcomes.
#pragma once

#include "outcome.hpp"
#include "report.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velk_cli {

// What the scheduler asks an executor to run.
enum class Role {
  measured,  // the command itself
  prepare,   // its --prepare, before each of its runs
  conclude,  // its --conclude, after each of its runs
  setup,     // its --setup, once before its first run
  cleanup,   // its --cleanup, once after its last
  shell,     // the bare shell, whose start-up --shell takes off (command 0)
};

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `role` of command `command` to its end, for at most `limit` ns
  // (none: no limit).  At the limit the run is ended: when
  // `limit_is_deadline` (the series' --max-time came first) the outcome is
  // a deadline, else a timed-out run.
  virtual Outcome run(std::size_t command, Role role, std::optional<std::uint64_t> limit, bool limit_is_deadline) = 0;
  // Nanoseconds since the series began.
  [[nodiscard]] virtual std::uint64_t elapsed() = 0;
  // A signal that reached velk (SIGINT, SIGQUIT, SIGTERM, SIGHUP), or 0.
  [[nodiscard]] virtual int interrupted() = 0;
};

// What the series is asked for.
struct Schedule {
  std::optional<std::uint64_t> runs;  // none: chosen by time, within min_runs and max_runs
  std::uint64_t min_runs = 10, max_runs = 1000000;
  std::uint64_t warmup = 0;
  bool ignore_failure = false;
  bool shell = false;  // measure the bare shell first, and take it off each run
  bool shuffle = false;
  std::uint64_t seed = 0;  // of the shuffle
  std::optional<std::uint64_t> timeout_ns;   // each run's
  std::optional<std::uint64_t> max_time_ns;  // the series'
  std::uint64_t target_ns = 3'000'000'000;  // about this much of each command's runs when chosen by time
};

// Where the scheduler says how it goes.
class Listener {
 public:
  virtual ~Listener() = default;
  // After `done` of `total` runs (0: not known yet), the first `warmup` unmeasured.
  virtual void progress(std::uint64_t /*done*/, std::uint64_t /*total*/, std::uint64_t /*warmup*/) {}
  // A message for standard error, such as why a --prepare failed.
  virtual void message(const std::string& /*text*/) {}
};

// Runs the series of every command in r.commands, interleaved (or shuffled
// round by round), and fills in r: runs, stop, status, shell start-up,
// warnings of failed cleanups.  A series stops at its first failing run
// unless ignore_failure, at a signal for velk or at max_time whatever was
// asked; the run cut short then counts nowhere.  False when velk itself
// failed (a wait that failed).
[[nodiscard]] bool run_series(Executor& x, const Schedule& s, Report& r, Listener& listener);

// The message for a command that cannot start.
[[nodiscard]] std::string cannot_run(const Planned& p, int spawn_error, bool shell);

}  // namespace velk_cli

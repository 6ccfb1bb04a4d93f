// Running commands for velk time as processes: one run of a command, timed
// from its spawn to its wait, and the signals that end a series.
#pragma once

#include "outcome.hpp"

#include <csignal>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velk_cli {

// While it lives, SIGINT, SIGQUIT, SIGTERM and SIGHUP tell velk to end the
// series rather than to die, and each child's end wakes a run's wait: both
// through a pipe that the handlers write to, so that no signal is lost
// between a check and the wait.  A signal that velk was started ignoring
// (as nohup and background jobs do) stays ignored, in the command too; for
// the others the command gets the default action, as exec gives it.  The
// first signal is the one that counts: the one a report names and velk's
// exit status says.  SIGPIPE is ignored meanwhile, so that a reader that
// closes one of velk's outputs costs that output alone (the commands get
// it at its default again, unless velk was started ignoring it).  One at a
// time.
class Interrupts {
 public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The signal that came first, or 0.
  [[nodiscard]] static int caught() noexcept { return caught_; }
  // How many came so far.
  [[nodiscard]] static int count() noexcept { return count_; }
  // The end of the pipe that a signal makes readable.
  [[nodiscard]] static int wake_fd() noexcept { return pipe_[0]; }
  // Empties the pipe.
  static void drain() noexcept;
  // Waits until fd is ready for `events` (poll's; fd -1: for none), or
  // timeout_ms pass (-1: no end), true then; false with errno EINTR once a
  // signal for velk comes after `seen` of them.
  static bool wait_for(int fd, short events, int seen, int timeout_ms) noexcept;
  // Whether SIGPIPE was at its default when velk started (with no
  // Interrupts alive: true).
  [[nodiscard]] static bool pipe_was_default() noexcept { return pipe_was_default_; }

 private:
  static void on_signal(int sig) noexcept;

  static inline volatile std::sig_atomic_t caught_ = 0;
  static inline volatile std::sig_atomic_t count_ = 0;
  static inline int pipe_[2] = {-1, -1};
  static inline bool pipe_was_default_ = true;
  struct sigaction old_pipe_ {};
  static constexpr int handled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD};
  struct sigaction old_[std::size(handled)] {};
};

// Where a command's output goes (--output).  `null`: standard output and
// error to /dev/null, the default; `pipe`: standard output through a pipe
// that velk reads and drops, for programs that do less when they see
// /dev/null; `inherit`: velk's own (--show-output); `file`: standard output
// to `file`, made anew for each run.  Standard error goes to /dev/null but
// with `inherit`.
struct Output_policy {
  enum class Where { null, pipe, inherit, file } where = Where::null;
  std::string file;
};

// "null", "pipe" and "inherit", or else a file's path; nullopt for "".
[[nodiscard]] std::optional<Output_policy> output_policy_of(const std::string& text);

// How long a command ended by velk has between SIGTERM and SIGKILL,
// counted from the SIGTERM.
inline constexpr std::uint64_t grace_ns = 2'000'000'000;

// Starts a command over and over, the same way each time: its arguments,
// environment and where its output goes, all prepared
// once so that a run costs the spawn and the wait alone.  No shell: argv[0]
// is looked up in PATH when it has no slash.  Each run is a process group
// of its own, so that ending it ends whatever it started, and whatever of
// that group outlives the run's leader is ended with it (Run::left_behind).
// The group is the Watchdog's to end should velk die during the run.
class Command {
 public:
  // `input`: a file each run reads as its standard input; "" for velk's own.
  Command(std::vector<std::string> argv, const Output_policy& output, const std::string& input = "");
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Runs the command to its end, or until `limit` ns have passed (then its
  // group is ended and the run timed out, or, when `limit_is_deadline`, the
  // outcome is a deadline), or until a signal reaches velk (with an
  // Interrupts alive; then its group is ended).  With `after_signals`, a
  // --cleanup's: the signal that ended the series does not stop it, and
  // one that comes while it runs leaves it grace_ns to finish.
  Outcome run(std::optional<std::uint64_t> limit, bool limit_is_deadline, bool after_signals = false);

 private:
  // The new process: its pid, or -1 with errno set.  Its standard input
  // and output from in and out where they are not -1.
  pid_t spawn(int in, int out) noexcept;

  std::vector<std::string> words_;
  std::vector<char*> argv_;
  std::string input_;
  Output_policy output_;
  bool pipe_to_default_ = false;
  int peak_reset_ = -1;
  int drop_[2] = {-1, -1};  // with Output_policy::Where::pipe: the pipe that velk empties
};

}  // namespace velk_cli

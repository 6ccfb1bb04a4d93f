// Running commands for velk time: one run of a command, timed from its
// spawn to its wait, and the interrupts that stop a series.
#pragma once

#include <cstdint>
#include <csignal>
#include <string>
#include <vector>

#include <spawn.h>

namespace velk_cli {

// One run of a command, as wait4 saw it end.
struct Run {
  std::uint64_t real = 0, user = 0, sys = 0;
  std::uint64_t max_rss_bytes = 0;
  int status = 0;  // velk's exit status for this run alone: the command's, or 128 + n
  int signal = 0;  // the signal that ended it, or 0
  bool core_dumped = false;
};

// "SIGKILL", "SIGRTMIN+3", or "unknown signal".
[[nodiscard]] std::string signal_name(int sig);

// What stopped a run from being a success, as a report says it: "exit
// status 3", "killed by signal 9 (SIGKILL)".
[[nodiscard]] std::string failure_text(const Run& r);

// While a command runs, an interrupt or quit from the terminal is meant for
// it, and tells velk to stop after the run rather than to die: velk notes
// it, so that it can still report the runs so far.  A signal that velk was
// started ignoring (as a background job is) stays ignored, in the command
// too; for the others the command gets the default action, as exec gives
// it for every caught signal.
class Interrupts {
 public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The signal that came last, or 0.
  [[nodiscard]] static int caught() noexcept { return caught_; }

 private:
  static void on_signal(int sig) noexcept { caught_ = sig; }
  static void note(int sig, struct sigaction& old);

  static inline volatile std::sig_atomic_t caught_ = 0;
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Starts a command over and over, the same way each time: its arguments,
// environment and (when quiet) its output sent to /dev/null, all prepared
// once so that a run costs the spawn and the wait alone.  No shell: argv[0]
// is looked up in PATH when it has no slash.
class Command {
 public:
  Command(std::vector<std::string> argv, bool quiet);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Runs the command to its end.  On failure to start it, 0 and errno in
  // spawn_error; -1 when it cannot be waited for (errno says why).
  int run(Run& r, int& spawn_error);

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
  posix_spawn_file_actions_t actions_{};
  int peak_reset_ = -1;
};

}  // namespace velk_cli

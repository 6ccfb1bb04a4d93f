// What became of one start of a command: the one decoding of a wait status,
// timeout or interrupt, which everything after it reads.
#pragma once

#include <cstdint>
#include <string>

namespace velk_cli {

// One run of a command that ended, as wait4 saw it.
struct Run {
  std::uint64_t real = 0, user = 0, sys = 0;
  std::uint64_t max_rss_bytes = 0;
  std::uint64_t instructions = 0;  // with --metric instructions: those the run's processes retired
  int status = 0;  // velk's exit status for this run alone: the command's, 128 + n, or 124 when it timed out
  int signal = 0;  // the signal that ended it, or 0
  bool core_dumped = false;
  bool timed_out = false;  // ended by velk at --timeout
  bool left_behind = false;  // processes of its group outlived it, and velk ended them
};

struct Outcome {
  enum class Kind {
    ended,         // the command ran to its end (run holds it), or to its --timeout (run.timed_out)
    cannot_start,  // error holds errno of the spawn
    interrupted,   // a signal reached velk meanwhile (signal); the command was ended and its run counts nowhere
    deadline,      // the series' --max-time came meanwhile; the command was ended and its run counts nowhere
    wait_failed,   // velk could not wait for it (error)
  };
  Kind kind = Kind::ended;
  Run run;
  int error = 0;
  int signal = 0;

  [[nodiscard]] static Outcome ended(const Run& r) { return {Kind::ended, r, 0, 0}; }
  [[nodiscard]] static Outcome cannot_start(int e) { return {Kind::cannot_start, {}, e, 0}; }
  [[nodiscard]] static Outcome interrupted(int sig) { return {Kind::interrupted, {}, 0, sig}; }
  [[nodiscard]] static Outcome deadline() { return {Kind::deadline, {}, 0, 0}; }
  [[nodiscard]] static Outcome wait_failed(int e) { return {Kind::wait_failed, {}, e, 0}; }
};

// "SIGKILL", "SIGRTMIN+3", or "unknown signal".
[[nodiscard]] std::string signal_name(int sig);

// What stopped a run from being a success, as a report says it: "exit
// status 3", "killed by signal 9 (SIGKILL)", "timed out (--timeout 1s)".
[[nodiscard]] std::string failure_text(const Run& r);

}  // namespace velk_cli

// How velk-repl meets signals and deep recursion: what it does on Ctrl-C,
// when an input crashes or exits, and the stack the session runs on.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velk_repl {

// Runs `session` on a thread with a stack of 1 GiB (of address space: only
// the pages used are memory) and ends the process from that thread with
// the status it answers (or, when no such thread can be made, runs it here
// and answers it).  Clang's parser
// recurses once per level of nesting in an expression (brackets, a chain of
// unary operators), and a line of a few thousand '+' is enough to exhaust
// the usual 8 MiB.
int run_with_large_stack(const std::function<int()>& session);

// From here on, in the calling thread: a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) while an input's code runs ends that input
// (run_stoppable); in a thread the input started, it ends the session
// with "velk-repl: a thread of the input's crashed (SIGSEGV)"; anywhere
// else it ends the session with "velk-repl: crashed (SIGSEGV) outside the
// input's code" on standard error; both with the exit status 128 + the
// signal's number.  Crashes are met on a stack of their
// own, so that a stack overflow is one too.  An input that calls exit()
// ends the session as it asks, and standard error says so.
void report_crashes();

// Called by the handlers that end the process (a crash outside the
// input's code or in a thread of its, a second Ctrl-C) just before it
// ends; async-signal-safe.  The program gives the terminal its settings back.
void before_fatal_exit(void (*last)() noexcept) noexcept;

// Ctrl-C (SIGINT).  At the prompt it discards what is being typed: reading
// a line stops, and taken_interrupt() then answers true once.  While an
// input compiles, the compiler stops at its next token or template (interrupt_pending),
// and the input is not run.  While an input runs, it stops it, and the
// session goes on (run_stoppable): at once when the input is in its own
// code; at its next call or return into its own code when it is in a
// library's (the inputs' code is made unexecutable until then); and when
// it waits in a system call (sleeping, reading a pipe, waiting on a lock or
// a condition variable) for 40 ms more, it stops there.  Only a library
// that computes on without calling back or waiting is not stopped: a
// second Ctrl-C within a second of the first then ends the session with
// "velk-repl: interrupted" and the exit status 130.
void catch_interrupts();

// What ended an input before its end.
struct Stop {
  enum class Kind {
    interrupted,  // Ctrl-C
    crashed,      // a signal of report_crashes
  };
  Kind kind;
  // For a crash, what and where: "SIGSEGV at 0x0, null pointer, in the
  // input's code".
  std::string what;
};

// Runs `execute`, an input's compiled code (or a library's initialisers),
// so that Ctrl-C or a crash ends it: nullopt when it ran to its end.
// Stopping leaves the input's code where it was: its destructors do not
// run, a lock it held stays held, an object it was changing stays half
// changed, memory it had allocated stays allocated; stopped in a library,
// the library's object (a stream's buffer half written, a condition
// variable with a waiter that is gone) stays as it was.  What earlier
// inputs defined stays usable.  Calls may nest (a library's initialiser
// runs a script); a stop ends the innermost.
[[nodiscard]] std::optional<Stop> run_stoppable(const std::function<void()>& execute);

// True when Ctrl-C came while the present input was still being compiled:
// it is not run at all.
[[nodiscard]] bool interrupt_pending() noexcept;

// The session ends: its compiled code is about to go, and a thread that an
// input started and that crashes for it then waits for the process to end
// rather than reporting a crash.
void end_of_inputs() noexcept;

// The flag that %timeit's compiled loops end on (velk_repl_stop_loops):
// cleared before a repeat, set by Ctrl-C while an input runs.
void reset_loop_stop() noexcept;
[[nodiscard]] bool loop_stop_requested() noexcept;

// Marks the time an input compiles and runs, between prompts.
class Running {
 public:
  Running() noexcept;
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// True, once, when Ctrl-C was pressed at the prompt since the last call.
[[nodiscard]] bool taken_interrupt() noexcept;

}  // namespace velk_repl

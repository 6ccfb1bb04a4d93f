// How velk-repl meets signals and deep recursion: what it does on Ctrl-C
// and when an input crashes, and the stack the session runs on.
#pragma once

#include <functional>

namespace velk_repl {

// Runs `session` on a thread with a stack of 1 GiB (of address space: only
// the pages used are memory) and answers what it answers.  Clang's parser
// recurses once per level of nesting in an expression (brackets, a chain of
// unary operators), and a line of a few thousand '+' is enough to exhaust
// the usual 8 MiB.
int run_with_large_stack(const std::function<int()>& session);

// From here on, in the calling thread: an input that crashes (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL) ends the session with "velk-repl: the input
// crashed (SIGSEGV)" on standard error and the exit status 128 + the
// signal's number.  The report is made on a stack of its own, so that a
// stack overflow is reported too.
void report_crashes();

// Ctrl-C (SIGINT).  At the prompt it discards what is being typed: reading
// a line stops, and taken_interrupt() then answers true once.  While an
// input runs it stops the input and the session goes on (run_stoppable):
// at once when the input is in its own code (what the engine compiled for
// it), else as soon as it comes back to it (velk-repl looks every 10 ms).
// A second Ctrl-C within a second of the first, while the input has still
// not stopped (it waits in a system call or runs in a library), ends the
// session as before: "velk-repl: interrupted" on standard error and the
// exit status 130.
void catch_interrupts();

// Runs `execute`, an input's compiled code, so that Ctrl-C can stop it:
// true when it ran to its end, false when Ctrl-C stopped it.  Stopping
// leaves the input's code where it was, as a crash in it would: its
// destructors do not run, a lock it held stays held, an object it was
// changing stays half changed, memory it had allocated stays allocated.
// What earlier inputs defined stays usable.
[[nodiscard]] bool run_stoppable(const std::function<void()>& execute);

// True when Ctrl-C came while the present input was still being compiled:
// it is not run at all.
[[nodiscard]] bool interrupt_pending() noexcept;

// The flag that %timeit's compiled loops end on (velk_repl_stop_loops):
// cleared before a repeat, set by Ctrl-C while an input runs.
void reset_loop_stop() noexcept;
[[nodiscard]] bool loop_stop_requested() noexcept;

// Marks the time an input runs, between prompts.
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

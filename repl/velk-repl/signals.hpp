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
// input runs it ends the session with "velk-repl: interrupted" on standard
// error and the exit status 130: code stopped at an arbitrary point may
// hold a lock or leave an object half changed, and nothing the session runs
// afterwards could be trusted.
void catch_interrupts();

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

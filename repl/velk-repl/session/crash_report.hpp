// What a crash was, in words: the signal's name, its cause and where the
// code was ("SIGSEGV at 0x0, null pointer, in the input's code").
#pragma once

#include <cstdint>
#include <string>

namespace velk_repl {

// What the signal handler keeps of a crash.
struct Crash {
  int signal = 0;
  int code = 0;                // si_code
  std::uintptr_t address = 0;  // si_addr
  std::uintptr_t pc = 0;       // where the code was
};

// "SIGSEGV", "SIGABRT", ...: async-signal-safe.
[[nodiscard]] const char* signal_name(int signal) noexcept;

// The crash in words, its address told apart as a null pointer, a stack
// overflow (near `stack_low`, the lowest address of the thread's stack),
// memory that may not be touched or none; where the code was: the input's
// own, or the library's file (and function) that dladdr names.  Not for a
// signal handler: it allocates.
[[nodiscard]] std::string describe(const Crash& crash, std::uintptr_t stack_low);

}  // namespace velk_repl

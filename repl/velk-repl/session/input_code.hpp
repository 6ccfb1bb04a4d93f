// Where the inputs' compiled code lives, and how a stop takes execution
// away from it.  The engine puts the code it compiles in anonymous
// executable memory; the engine itself, the libraries and the system are
// mapped from files.  While that memory is made unexecutable, the next
// call or return into an input's code faults, wherever the thread was
// (in the C library's write(2), in a sleep), and the fault is the stop.
//
// Every function here is async-signal-safe (open, read, mprotect), for the
// signal handlers that call them.  The session's thread withdraws and
// restores; any thread may ask.
#pragma once

#include <cstdint>

namespace velk_repl::input_code {

// True when `pc` lies in an input's compiled code.
[[nodiscard]] bool contains(std::uintptr_t pc) noexcept;

// Makes the inputs' code unexecutable, until restore(); answers whether
// any was found.  Pages already withdrawn stay so.
bool withdraw() noexcept;

// True when `address` is in code that withdraw() made unexecutable.
[[nodiscard]] bool withdrawn(std::uintptr_t address) noexcept;

// Makes what withdraw() took executable again.
void restore() noexcept;

}  // namespace velk_repl::input_code

// A crash in words, after the jump back from its handler.
#include "session/crash_report.hpp"

#include <algorithm>
#include <csignal>
#include <string_view>

#include <dlfcn.h>

#include "session/input_code.hpp"

namespace velk_repl {

// Each answer is a string literal, so nothing is allocated or formatted, and the pointer stays
// good for the life of the program.
const char* signal_name(int signal) noexcept {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "a signal";
  }
}

namespace {

std::string hex_address(std::uintptr_t address) {
  // Room for "0x", two digits for each byte and the terminator. The text is built from the end
  // backwards, since the division yields the lowest digit first.
  char text[2 + 2 * sizeof address + 1];
  char* p = text + sizeof text;
  *--p = '\0';
  // The digit is written before the test, so that address 0 still gives "0x0".
  do {
    *--p = "0123456789abcdef"[address % 16];
    address /= 16;
  } while (address != 0);
  *--p = 'x';
  *--p = '0';
  return p;
}

}  // namespace

// "SIGSEGV at 0x0, null pointer, in the input's code", from what the
// handler kept.
std::string describe(const Crash& crash, std::uintptr_t stack_low) {
  std::string text = signal_name(crash.signal);
  const bool sent = crash.code <= 0;  // by raise(), kill(), abort()
  if (crash.signal == SIGABRT) {
    text += ", abort()";
  } else if (sent) {
    text += ", raised";
  } else {
    text += " at " + hex_address(crash.address);
    if (crash.signal == SIGSEGV) {
      // The window runs from 1 MiB below stack_low to 64 KiB above it, as a large frame can step
      // well past the end. The lower bound is an addition because subtracting from a small
      // stack_low would wrap round. A stack_low of 0 means unknown and turns the test off.
      const bool overflow = stack_low != 0 && crash.address < stack_low + 65536 && crash.address + 16 * 65536 >= stack_low;
      text += crash.address < 4096 ? ", null pointer"
              : overflow           ? ", stack overflow"
              : crash.code == SEGV_ACCERR ? ", memory it may not touch"
                                          : ", no memory there";
    } else if (crash.signal == SIGFPE) {
      text += crash.code == FPE_INTDIV ? ", integer division by zero" : crash.code == FPE_INTOVF ? ", integer overflow" : "";
    } else if (crash.signal == SIGBUS) {
      text += crash.code == BUS_ADRALN ? ", misaligned address" : ", memory that is gone (a truncated file?)";
    } else if (crash.signal == SIGILL) {
      text += ", illegal instruction (a trap?)";
    }
  }
  if (crash.signal == SIGABRT || sent) return text;
  if (input_code::contains(crash.pc)) return text + ", in the input's code";
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(crash.pc), &where) != 0 && where.dli_fname != nullptr) {
    std::string_view file{where.dli_fname};
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    file.remove_prefix(std::min(file.size(), file.rfind('/') + 1));
    text += ", in " + std::string{file};
    if (where.dli_sname != nullptr) text += " (" + std::string{where.dli_sname} + ")";
  }
  return text;
}

}  // namespace velk_repl

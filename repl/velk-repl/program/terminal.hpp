// The terminal that velk-repl edits lines on: its keys raw while a line is
// edited, the user's settings given back on every way out (the line done,
// Ctrl-C, a suspend, a signal that ends the process, a crash), keys read
// one at a time, and the width of its rows.
#pragma once

#include <cstddef>
#include <string_view>

namespace velk_repl::terminal {

// True when standard input and output are both a terminal.
[[nodiscard]] bool interactive() noexcept;

// While it lives, standard input's terminal gives each key as it is typed,
// without echo, line editing, flow control or CR-to-LF translation (the
// signal keys keep whatever the user set).  Its destructor, restore(),
// Ctrl-Z and the signals that end the process give back the user's
// settings; after a suspend, the keys are made raw again when the
// process goes on.  While it lives, it handles SIGCONT and SIGWINCH, and
// SIGTSTP, SIGTERM, SIGHUP and SIGQUIT where their default is in force
// (their handlers stop or end the process as the signal would have, with
// the user's settings given back); it puts back the handlers it found.
class Raw_keys {
 public:
  Raw_keys() noexcept;
  ~Raw_keys();
  Raw_keys(const Raw_keys&) = delete;
  Raw_keys& operator=(const Raw_keys&) = delete;

 private:
  bool raw_ = false;
};

// What waiting for a key came to.
enum class Wait {
  key,          // a byte typed
  interrupted,  // Ctrl-C (taken_interrupt() answered true)
  resized,      // the window changed size
  continued,    // the process goes on after Ctrl-Z (the screen is the shell's since)
  closed,       // the end of the input, or the terminal is gone
};

// Waits for one byte typed, and answers what came first.  Reads one byte
// at a time, so that what is typed after a line stays unread for the
// input's own code.
[[nodiscard]] Wait read_key(unsigned char& byte);

// True when a key is typed and not read yet: the line is shown once for
// what was pasted or typed ahead.
[[nodiscard]] bool key_waiting() noexcept;

// Writes all of `text` to standard output.
void write(std::string_view text) noexcept;

// The terminal's columns (80 when it does not say).
[[nodiscard]] std::size_t columns() noexcept;

// True when the terminal understands the common escape sequences (TERM is
// set, and is not "dumb").
[[nodiscard]] bool clears() noexcept;

// Gives back the user's settings if the keys are raw.  Async-signal-safe:
// for the handlers of signals that end the process.
void restore() noexcept;

}  // namespace velk_repl::terminal

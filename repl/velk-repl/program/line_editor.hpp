// The line editor's keys: what each byte typed at a terminal does to the
// line being edited, its cursor, the kill buffer and the history.  No
// terminal here: the reader reads the keys, shows the line (line_view.hpp)
// and does what a key asks beyond the line (completion, clearing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

// The line is UTF-8 throughout: only whole, valid characters go in (a
// broken sequence's bytes, C0 and C1 controls are dropped), and the cursor
// is always at a character's first byte.  Keys as terminals send them:
//   printable UTF-8             inserted
//   Enter (CR or LF)            the line is done (LF just after CR is one Enter)
//   Backspace (DEL, ^H)         delete the character before the cursor
//   Delete (ESC [ 3 ~), ^D      delete the character at the cursor; ^D on an
//                               empty line is the end of the input
//   Left, Right, ^B, ^F         a character back, forward
//   Home, End, ^A, ^E           the line's start, end
//   Alt-b, Alt-f, Ctrl-/Alt-arrows   a word back, forward
//   ^K, ^U                      kill to the end, to the start
//   ^W, Alt-Backspace, Alt-d    kill the blank-separated word before the
//                               cursor, the word before, the word after
//   ^Y                          insert what was killed last (kills in a row
//                               are kept together)
//   Up, Down, ^P, ^N            the history of lines entered
//   Tab, ^L, ^C                 asked of the reader (complete, clear, interrupt)
// Other control bytes and escape sequences (CSI and SS3 with any
// parameters, ESC and any byte) are read whole and ignored.  Between
// ESC [ 200 ~ and ESC [ 201 ~ (a bracketed paste) text goes in as it
// comes, Tab included; only Enter, ^C and ^D on an empty line keep their
// meaning (so that a paste whose end never comes can be left).
class Line_editor {
 public:
  // What a key asks of the reader besides its change to the line.
  enum class Action {
    none,          // show the line again: it or its cursor may have changed
    accept,        // Enter: line() is done
    end_of_input,  // ^D on an empty line
    interrupt,     // ^C, on a terminal that sends it as a key
    clear_screen,  // ^L
    complete,      // Tab: complete the word before the cursor (insert())
  };

  Action key(unsigned char byte);

  [[nodiscard]] const std::string& line() const noexcept { return line_; }
  // A byte offset into line(), at the start of a character or at the end.
  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }

  // Puts text in at the cursor, as typed keys would (a completion); bytes
  // that are no whole printable character are left out.
  void insert(std::string_view text);

  // An empty line to edit, after the last in the history.  Half a key (an
  // escape sequence, a character) is dropped; a paste goes on.
  void new_line();
  // Ctrl-C: a new line, and a paste that was never closed ends.
  void cancel();

  // Adds a line to the end of the history, unless it is blank or the same
  // as the last; the oldest go past `history_limit` lines or
  // `history_bytes` bytes in all.
  void remember(std::string_view line);
  static constexpr std::size_t history_limit = 1000;
  static constexpr std::size_t history_bytes = std::size_t{16} << 20;

  // The most a line holds: what would take it further is left out (a
  // yank or a paste whole, a key's character).  Yanking what was killed
  // again and again grows a line as fast as the keys come; memory stays
  // bounded.
  static constexpr std::size_t line_limit = std::size_t{1} << 20;

 private:
  enum class State { text, escape, sequence };
  enum class Command {
    left, right, home, end, word_left, word_right, backspace, delete_char, kill_to_end, kill_to_start,
    kill_blank_word, kill_word_left, kill_word_right, yank, older, newer,
  };

  Action control(unsigned char byte);
  Action after_escape(unsigned char byte);
  Action in_sequence(unsigned char byte);
  Action sequence_done(unsigned char final_byte);
  Action utf8_byte(unsigned char byte);
  Action run(Command command);
  void put(std::string_view character);
  void kill(std::size_t from, std::size_t to);
  void recall(std::size_t entry);
  [[nodiscard]] std::size_t before(std::size_t at) const noexcept;
  [[nodiscard]] std::size_t after(std::size_t at) const noexcept;
  [[nodiscard]] std::size_t word_start(std::size_t at) const noexcept;
  [[nodiscard]] std::size_t word_end(std::size_t at) const noexcept;

  std::string line_;
  std::size_t cursor_ = 0;

  State state_ = State::text;
  bool ss3_ = false;           // the sequence is ESC O ..., not ESC [ ...
  std::string parameters_;     // of the sequence, the first few bytes
  bool odd_sequence_ = false;  // a private or intermediate byte: no key of ours
  std::string character_;      // a UTF-8 character's bytes so far
  std::size_t character_size_ = 0;
  bool after_cr_ = false;
  bool pasting_ = false;

  std::string killed_;
  bool killing_ = false;  // the last command killed: a kill now adds to killed_

  std::vector<std::string> history_;
  std::size_t history_size_ = 0;  // their bytes
  std::size_t recalled_ = 0;  // the entry shown; history_.size() for the line being typed
  std::string typed_;         // the line being typed, while an entry is shown
};

}  // namespace velk_repl

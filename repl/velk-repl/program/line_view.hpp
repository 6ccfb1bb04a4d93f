// How the line being edited shows on the terminal: the columns each
// character takes, the part of a long line that shows (one row, scrolled
// sideways to keep the cursor in sight), and what to write to turn the row
// on the screen into the next.  Pure: the reader writes what it answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk_repl {

// The columns a character takes on a terminal: 2 for wide ones (CJK), 0
// for combining marks, as the C library's wcwidth has them in a UTF-8
// locale (the user's when it is UTF-8, C.UTF-8 otherwise; the program's own
// locale stays "C").  1 for what it does not know.
[[nodiscard]] int columns_of(char32_t character) noexcept;
// The columns of valid UTF-8 text; a tab takes one (it shows as a blank).
[[nodiscard]] std::size_t columns_of(std::string_view text) noexcept;

// The part of a line that shows in `room` columns: bytes [start, end).
struct Window {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Window&, const Window&) = default;
};

// The window with the cursor's character (or the blank after the line)
// inside it, starting at `start` (where the last one started) when that
// does: otherwise it scrolls just far enough, and back to show more of the
// line where the line's end leaves room.  `line` is valid UTF-8 and
// `cursor` at a character.
[[nodiscard]] Window window(std::string_view line, std::size_t cursor, std::size_t start, std::size_t room);

class Line_view {
 public:
  // What to write to show `prompt` and `line` with the cursor at `cursor`
  // (a byte offset) on a terminal `columns` wide, changing only what
  // differs from what it showed last.  It moves with backspaces and
  // reprinting alone, so that any terminal shows it right, and never
  // writes the row's last column (which would wrap).
  [[nodiscard]] std::string show(std::string_view prompt, std::string_view line, std::size_t cursor,
                                 std::size_t columns);
  // The screen's cursor is now at the start of an empty row (after a new
  // line, a list, a cleared screen): the next show() draws it all.
  void forget() noexcept;

 private:
  std::string row_;          // on the screen: the prompt and the part of the line shown
  std::size_t width_ = 0;    // its columns
  std::size_t column_ = 0;   // the cursor's column in it
  std::size_t at_ = 0;       // the cursor's byte in it
  std::size_t start_ = 0;    // the line's first byte shown
};

}  // namespace velk_repl

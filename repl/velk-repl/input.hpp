// How velk-repl cuts what it reads into the steps it runs.  Typed input and
// script files are cut the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

// True when `line` (without its line break) continues on the next line: it
// ends with a backslash, as in C++ (a carriage return after it is ignored).
[[nodiscard]] bool continues(std::string_view line) noexcept;

// Reads C++ far enough to tell whether a text is finished: whether it ends
// inside brackets ({, ( or [), a block comment or a raw string literal.
// Brackets in comments, string and character literals and preprocessor
// directives do not count; a closing bracket with no opener is left for the
// compiler to report.  String and character literals end with their line,
// finished or not, as they do for the compiler.
class Scanner {
 public:
  // Reads on where the text read before left off.  Text is best given in
  // whole lines: a "/" and "*" split between two calls are not a comment.
  void read(std::string_view text);

  // True when the text read so far ends inside brackets, a block comment or
  // a raw string literal.
  [[nodiscard]] bool open() const noexcept;
  // True when what is read next starts outside brackets, comments and
  // literals: where a line can be a command or an #include.
  [[nodiscard]] bool at_top() const noexcept;
  // The most brackets open at once so far.
  [[nodiscard]] std::size_t deepest() const noexcept { return deepest_; }

 private:
  enum class State { code, line_comment, block_comment, string, character, raw_string };
  State state_ = State::code;
  std::size_t depth_ = 0;         // brackets open
  std::size_t deepest_ = 0;
  bool line_start_ = true;        // only blanks so far on this line
  bool directive_ = false;        // on a preprocessor directive's line
  std::string word_;              // the start of the identifier or number being read
  std::size_t word_length_ = 0;   // its whole length
  bool number_ = false;           // it is a number: a ' in it separates digits
  std::string raw_end_;           // what ends the raw string being read: )delimiter"
  std::size_t raw_matched_ = 0;   // how much of raw_end_ has been read
  bool escaped_ = false;          // a backslash before this character in a literal
};

// One step of a session.
struct Piece {
  enum class Kind {
    command,  // a line whose first non-blank character is '%'
    include,  // an #include line
    code,     // the other lines between two commands or includes
  };
  Kind kind;
  // A command without the line breaks that continued it; an include or code
  // exactly as written, continuations and all.
  std::string text;
  // The 1-based line of the text on which the piece starts.
  std::size_t line;

  friend bool operator==(const Piece&, const Piece&) = default;
};

// Cuts text into pieces, in order.  A line continued with a backslash counts
// as one line with the lines that continue it.  A line is a command or an
// include only where it starts outside brackets, block comments and raw
// string literals (see Scanner); elsewhere it is code.  Each #include line is a piece
// of its own: an input that fails to compile loses its declarations but not
// the include guards that it set, so a header must not share its input with
// code that may fail.  Code that holds nothing but blanks and comments makes
// no piece.
[[nodiscard]] std::vector<Piece> split(std::string_view text);

struct Command {
  std::string_view name;      // "lib" in "%lib libvelk.so"
  std::string_view argument;  // "libvelk.so": the rest, without blanks around it
};

// The name and argument of a command piece's text: "%use  a b.cpp " is
// {"use", "a b.cpp"}.
[[nodiscard]] Command parse_command(std::string_view text) noexcept;

}  // namespace velk_repl

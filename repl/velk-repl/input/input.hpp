// How velk-repl cuts what it reads into the steps it runs.  Typed input and
// script files are cut the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk_repl {

// The blanks around a command's words and at the edges of a line.
inline constexpr std::string_view blanks = " \t\r\f\v";

// `s` without blanks at its start, or at either end.
[[nodiscard]] std::string_view trim_front(std::string_view s) noexcept;
[[nodiscard]] std::string_view trim(std::string_view s) noexcept;

// "#line 12 \"file\"" and a line break: what places the code after it at
// `line` of `file` (quotes and backslashes in the name escaped).
[[nodiscard]] std::string line_directive(std::size_t line, std::string_view file);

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
  // Closing brackets read so far that no bracket opened.
  [[nodiscard]] std::size_t unmatched() const noexcept { return unmatched_; }
  // The most brackets open at once so far, or since restart_deepest().
  [[nodiscard]] std::size_t deepest() const noexcept { return deepest_; }
  void restart_deepest() noexcept { deepest_ = depth_; }

 private:
  enum class State { code, line_comment, block_comment, string, character, raw_string };
  State state_ = State::code;
  std::size_t depth_ = 0;         // brackets open
  std::size_t deepest_ = 0;
  std::size_t unmatched_ = 0;     // closers with no opener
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
  // Code's most brackets open at once, and whether it ends inside brackets,
  // a block comment or a raw string literal (only the end of the input
  // leaves a piece so).
  std::size_t deepest = 0;
  bool open = false;

  friend bool operator==(const Piece&, const Piece&) = default;
};

// True when a line is a command: its first non-blank character is '%'.
// (Inside brackets and comments such a line is code: see Cutter.)
[[nodiscard]] bool is_command(std::string_view line) noexcept;

// Cuts input into pieces as its lines come: what is typed at the prompt, a
// script, a text.  A line continued with a backslash counts as one line
// with the lines that continue it.  A line is a command or an include only
// where it starts outside brackets, block comments and raw string literals
// (see Scanner); elsewhere it is code.  Each #include line is a piece of its
// own: an input that fails to compile loses its declarations but not the
// include guards that it set, so a header must not share its input with
// code that may fail.  The other lines between two commands or includes are
// one piece of code; code that holds nothing but blanks and comments makes
// no piece.
class Cutter {
 public:
  // Takes the next line, without its line break.
  void take(std::string_view line);
  // True when the lines so far stop inside a piece: on a line that a
  // backslash continues, inside brackets, a block comment or a raw string
  // literal.  At the prompt, the input is complete when this is false.
  [[nodiscard]] bool needs_more() const noexcept { return continued_ || scanner_.open(); }
  // Ends the input and hands over its pieces, in order; what is still open
  // ends the last piece (marked open).  The cutter then starts afresh.
  [[nodiscard]] std::vector<Piece> finish();

 private:
  void end_line();
  void end_code();

  Scanner scanner_;
  std::vector<Piece> pieces_;
  Piece code_{Piece::Kind::code, {}, 0};
  std::size_t lines_ = 0;          // taken so far
  std::size_t first_line_ = 0;     // the line the present logical line starts on
  std::string written_;            // the logical line as written, continuations and all
  std::string spliced_;            // and with its continuations removed
  std::string_view held_suffix_;   // the backslash (and '\r') removed from its last line
  bool continued_ = false;         // the last line taken ends with a backslash
};

// The pieces of a whole text, as a Cutter cuts it line by line.
[[nodiscard]] std::vector<Piece> split(std::string_view text);

// A piece of code made by the loop itself (%time, %timeit), read as the
// Cutter reads code: its deepest brackets, and whether it ends open.
[[nodiscard]] Piece code_piece(std::string text, std::size_t line);

struct Command {
  std::string_view name;      // "lib" in "%lib libvelk.so"
  std::string_view argument;  // "libvelk.so": the rest, without blanks around it
};

// The name and argument of a command piece's text: "%use  a b.cpp " is
// {"use", "a b.cpp"}.
[[nodiscard]] Command parse_command(std::string_view text) noexcept;

}  // namespace velk_repl

/*
 * Cuts lines of input into commands, includes and blocks of code. The cutter first joins lines
 * continued by a backslash, then classifies the joined line by asking the scanner whether it
 * starts outside brackets, comments and literals. The scanner is a character-level state machine
 * whose state carries over from one line to the next, so lines must reach it in order, and the
 * question must be put before the line itself is read. Code lines gather in one pending piece,
 * which is closed by a command, an include or the end of input.
 */
#include "input/input.hpp"

#include <algorithm>

namespace velk_repl {

namespace {

std::string_view without_return(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Blanks are allowed before and after the '#', so "  #  include <a>" counts. Only the start of the
// directive's name is compared.
bool is_include(std::string_view spliced) noexcept {
  std::string_view s = trim(spliced);
  if (!s.starts_with('#')) return false;
  s.remove_prefix(1);
  return trim(s).starts_with("include");
}

// True when code holds only blanks and comments, which need no compiling.
// Anything it cannot read that way counts as code, and the compiler judges.
bool is_blank_code(std::string_view code) noexcept {
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (code.substr(i).starts_with("//")) {
      const std::size_t end = code.find('\n', i);
      if (end == std::string_view::npos) return true;
      if (end > i && code[end - 1] == '\\') return false;  // continued: leave it to the compiler
      i = end + 1;
    } else if (code.substr(i).starts_with("/*")) {
      const std::size_t end = code.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Bytes from 0x80 up belong to UTF-8 sequences and count as part of an identifier.
bool is_word_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_raw_prefix(std::string_view word) noexcept {
  return word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
}

// The delimiter of a raw string literal whose opening quote is at text[0]:
// what stands between the quote and the '(' (at most 16 characters, no
// blanks, backslashes or parentheses); nullopt when that is not one.
std::optional<std::string_view> raw_delimiter(std::string_view text) noexcept {
  // The quote is at 0, so a delimiter of 16 characters fills 1 to 16 and its '(' is at 17 at the
  // latest.
  for (std::size_t i = 1; i < text.size() && i <= 17; ++i) {
    const char c = text[i];
    if (c == '(') return text.substr(1, i - 1);
    if (c == ')' || c == '\\' || c == '"' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_front(std::string_view s) noexcept {
  const std::size_t first = s.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view trim(std::string_view s) noexcept {
  s = trim_front(s);
  // For an empty view find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty
  // too.
  return s.substr(0, s.find_last_not_of(blanks) + 1);
}

std::string line_directive(std::size_t line, std::string_view file) {
  std::string text = "#line " + std::to_string(line) + " \"";
  for (const char c : file) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"\n";
}

bool continues(std::string_view line) noexcept { return without_return(line).ends_with('\\'); }

// Each character is handled by the current state first; only in plain code does it go on to the
// word, comment, literal and bracket checks. State left at the end of text is where the next call
// resumes.
void Scanner::read(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // A backslash before a line break joins the lines, except in a raw
    // string literal.
    if (c == '\\' && state_ != State::raw_string) {
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        // Leaves i on the line break, which the loop then steps past. Neither character reaches
        // the states below, so a word, a comment or a directive runs on across the join.
        i = j;
        continue;
      }
    }
    switch (state_) {
      case State::line_comment:
        // The line break is consumed here, so the per-line flags must be reset here as well as in
        // the code branch. A block comment doesn't reset them: a directive goes on after a comment
        // that spans lines.
        if (c == '\n') {
          state_ = State::code;
          line_start_ = true;
          directive_ = false;
        }
        continue;
      case State::block_comment:
        if (c == '*' && next == '/') {
          state_ = State::code;
          ++i;
        }
        continue;
      case State::string:
      case State::character:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == (state_ == State::string ? '"' : '\'')) {
          state_ = State::code;
        } else if (c == '\n') {
          state_ = State::code;
          line_start_ = true;
          directive_ = false;
        }
        continue;
      case State::raw_string:
        if (c == raw_end_[raw_matched_]) {
          if (++raw_matched_ == raw_end_.size()) state_ = State::code;
        } else {
          // A mismatch may itself begin the terminator. With )x" expected, the input ))x" fails at
          // the second ')', restarts with one character matched, and still finds the end.
          raw_matched_ = c == raw_end_[0] ? 1 : 0;  // the delimiter holds no ')'
        }
        continue;
      case State::code:
        break;
    }

    // Takes in the dots and digit separators of numbers, so that 1'000 doesn't open a character
    // literal, while the quote in u'a' still does because that word doesn't start with a digit.
    if (is_word_byte(c) || (c == '.' && (number_ || (word_length_ == 0 && is_digit(next)))) ||
        (c == '\'' && number_)) {
      if (word_length_ == 0) number_ = is_digit(c) || c == '.';
      // Four characters are enough to recognise a raw prefix, the longest being three. The full
      // length is counted apart, so that a longer word, whose length then differs from
      // word_.size(), is taken for no prefix.
      if (word_.size() < 4) word_ += c;
      ++word_length_;
      line_start_ = false;
      continue;
    }
    const std::string_view word = word_length_ == word_.size() ? std::string_view{word_} : std::string_view{};
    const bool raw_prefix = is_raw_prefix(word);
    word_.clear();
    word_length_ = 0;
    number_ = false;

    if (c == '\n') {
      line_start_ = true;
      directive_ = false;
      continue;
    }
    if (c == '/' && (next == '/' || next == '*')) {
      state_ = next == '/' ? State::line_comment : State::block_comment;
      ++i;
      continue;
    }
    // Must come before the next statement, which clears line_start_ for the '#' itself.
    if (c == '#' && line_start_) directive_ = true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') line_start_ = false;
    if (c == '"') {
      if (raw_prefix) {
        if (const std::optional<std::string_view> delimiter = raw_delimiter(text.substr(i))) {
          raw_end_ = ")";
          raw_end_ += *delimiter;
          raw_end_ += '"';
          raw_matched_ = 0;
          state_ = State::raw_string;
          // Moves to the '(': in R"x( the quote is at 1 and the delimiter has one character, so i
          // becomes 3 and the loop goes on with the string's contents.
          i += delimiter->size() + 1;
          continue;
        }
      }
      state_ = State::string;
      escaped_ = false;
      continue;
    }
    if (c == '\'') {
      state_ = State::character;
      escaped_ = false;
      continue;
    }
    // Placed after comments and literals, which are still tracked within a directive; only its
    // brackets are ignored.
    if (directive_) continue;
    if (c == '{' || c == '(' || c == '[') {
      deepest_ = std::max(deepest_, ++depth_);
    } else if (c == '}' || c == ')' || c == ']') {
      // A stray closer leaves depth_ at zero, so it can't cancel an opener that comes later.
      if (depth_ > 0) {
        --depth_;
      } else {
        ++unmatched_;
      }
    }
  }
}

bool Scanner::open() const noexcept {
  return depth_ > 0 || state_ == State::block_comment || state_ == State::raw_string;
}

// Stricter than the negation of open(): being inside an ordinary literal or a line comment also
// makes this false.
bool Scanner::at_top() const noexcept { return depth_ == 0 && state_ == State::code; }

bool is_command(std::string_view line) noexcept { return trim(line).starts_with('%'); }

// Builds up a logical line. Its number stays that of its first physical line, and it is classified
// only once a line without a trailing backslash arrives or finish() is called.
void Cutter::take(std::string_view line) {
  ++lines_;
  if (continued_) {
    written_ += '\n';
  } else {
    first_line_ = lines_;
    written_.clear();
    spliced_.clear();
  }
  written_ += line;
  continued_ = continues(line);
  if (!continued_) {
    spliced_ += line;
    end_line();
    return;
  }
  const std::string_view body = without_return(line).substr(0, without_return(line).size() - 1);
  spliced_ += body;
  // Kept until the next line comes: on the last line of all, a backslash
  // continues nothing and stays.
  held_suffix_ = line.size() - body.size() == 2 ? "\\\r" : "\\";
}

void Cutter::end_line() {
  // Taken before the scanner reads this line, since the line's own brackets must not affect how it
  // is classed.
  const bool at_top = scanner_.at_top();
  if (at_top && is_command(spliced_)) {
    // Closes the pending code while the scanner still describes it. The command's text is never
    // scanned, so a quote or bracket in it can't disturb later lines.
    end_code();
    pieces_.push_back(Piece{Piece::Kind::command, std::string{trim(spliced_)}, first_line_});
    return;
  }
  if (at_top && is_include(spliced_)) {
    end_code();
    scanner_.read(spliced_);
    scanner_.read("\n");
    pieces_.push_back(Piece{Piece::Kind::include, written_, first_line_});
    return;
  }
  // Lines count from 1, so 0 means that no piece is pending. The depth record restarts here to
  // measure this piece alone.
  if (code_.line == 0) {
    code_.line = first_line_;
    scanner_.restart_deepest();
  }
  scanner_.read(spliced_);
  scanner_.read("\n");
  code_.text += written_;
  code_.text += '\n';
}

void Cutter::end_code() {
  // Depth and openness are copied only for code that is kept; blank code is dropped, and the
  // pending piece is reset in either case.
  if (code_.line != 0 && !is_blank_code(code_.text)) {
    code_.deepest = scanner_.deepest();
    code_.open = scanner_.open();
    pieces_.push_back(std::move(code_));
  }
  code_ = Piece{Piece::Kind::code, {}, 0};
}

std::vector<Piece> Cutter::finish() {
  if (continued_) {
    // No further line will come, so the backslash is put back and the line is classified as it
    // stands.
    spliced_ += held_suffix_;
    continued_ = false;
    end_line();
  }
  end_code();
  // The pieces are moved out before the reset below, which would discard them.
  std::vector<Piece> pieces = std::move(pieces_);
  *this = Cutter{};
  return pieces;
}

std::vector<Piece> split(std::string_view text) {
  Cutter cutter;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    cutter.take(text.substr(pos, end - pos));
    // Steps over the line break, so "a\n" gives one line and not a second, empty one.
    pos = end + 1;
  }
  return cutter.finish();
}

Piece code_piece(std::string text, std::size_t line) {
  Scanner scanner;
  // Must precede the return, which moves the text away; the scanner keeps no view of it.
  scanner.read(text);
  return Piece{Piece::Kind::code, std::move(text), line, scanner.deepest(), scanner.open()};
}

Command parse_command(std::string_view text) noexcept {
  text = trim(text);
  if (text.starts_with('%')) text.remove_prefix(1);
  // With no blank in the text the search gives npos, which is cut to the size, so "%lib" has the
  // name "lib" and an empty argument. Both results are views into the caller's text, which must
  // outlive them.
  const std::size_t name_end = std::min(text.find_first_of(blanks), text.size());
  return Command{text.substr(0, name_end), trim(text.substr(name_end))};
}

}  // namespace velk_repl

/*
 * Cuts input text into the pieces that the session runs one by one, and offers the small helpers
 * for reading a command and finding a file. split() walks the text by logical lines: a command or
 * an #include becomes a piece of its own, and the lines between them gather into one piece of
 * code. Each piece carries the line it began on, from which the session builds the positions in
 * its reports. The functions share no state.
 */
#include "input.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace velk_repl {

namespace {

// Newline is left out: trim is applied to single logical lines.
constexpr std::string_view blanks = " \t\r\f\v";

std::string_view trim(std::string_view s) noexcept {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string_view without_return(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_include(std::string_view spliced) noexcept {
  std::string_view s = trim(spliced);
  if (!s.starts_with('#')) return false;
  s.remove_prefix(1);
  // Blanks after the '#' are allowed, as in "#  include <x>". Only the start of the word is
  // tested, so #include_next counts as well.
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
      // An unclosed comment is passed on as code, so that it gets reported rather than silently
      // dropped.
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// A '\r' after the backslash is ignored, so files with CRLF line ends continue their lines too.
bool continues(std::string_view line) noexcept { return without_return(line).ends_with('\\'); }

std::vector<Piece> split(std::string_view text) {
  std::vector<Piece> pieces;
  Piece code{Piece::Kind::code, {}, 0};
  // Closes the code gathered so far, and must run before a command or include is added, to keep
  // the pieces in order. The reset happens even when blank code is dropped, so the next piece
  // takes a fresh line number.
  const auto end_code = [&] {
    if (!is_blank_code(code.text)) pieces.push_back(std::move(code));
    code = Piece{Piece::Kind::code, {}, 0};
  };

  std::size_t pos = 0;
  std::size_t line = 1;
  while (pos < text.size()) {
    // One logical line: physical lines joined by their continuations.
    const std::size_t first_line = line;
    std::string written;  // as written, continuations and all
    std::string spliced;  // continuations removed
    while (true) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view physical = text.substr(pos, end - pos);
      pos = end < text.size() ? end + 1 : end;
      ++line;
      written += physical;
      // A backslash on the very last line has nothing to join, so that line is kept as it stands.
      if (continues(physical) && pos < text.size()) {
        written += '\n';
        std::string_view body = without_return(physical);
        body.remove_suffix(1);
        spliced += body;
        continue;
      }
      spliced += physical;
      break;
    }

    if (trim(spliced).starts_with('%')) {
      end_code();
      pieces.push_back(Piece{Piece::Kind::command, std::string{trim(spliced)}, first_line});
    } else if (is_include(spliced)) {
      end_code();
      pieces.push_back(Piece{Piece::Kind::include, std::move(written), first_line});
    } else {
      if (code.text.empty() && code.line == 0) code.line = first_line;
      code.text += written;
      code.text += '\n';
    }
  }
  end_code();
  return pieces;
}

Command parse_command(std::string_view text) noexcept {
  text = trim(text);
  if (text.starts_with('%')) text.remove_prefix(1);
  // A command without arguments has no blank, and min turns npos into the length. "%use  a.cpp"
  // gives "use" and "a.cpp"; "%quit" gives "quit" and an empty argument.
  const std::size_t name_end = std::min(text.find_first_of(blanks), text.size());
  return Command{text.substr(0, name_end), trim(text.substr(name_end))};
}

bool has_directory(std::string_view name) noexcept { return name.find('/') != std::string_view::npos; }

std::optional<std::string> find_file(std::string_view name, std::span<const std::string> dirs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (name.empty()) return std::nullopt;
  if (has_directory(name)) {
    if (fs::is_regular_file(fs::path{name}, ec)) return std::string{name};
    return std::nullopt;
  }
  for (const std::string& dir : dirs) {
    // For the current directory the name stays bare, so reports show a.cpp rather than ./a.cpp.
    const fs::path path = dir == "." ? fs::path{name} : fs::path{dir} / name;
    // With an error code, a missing or unreadable directory counts as no match instead of
    // throwing, and the search goes on.
    if (fs::is_regular_file(path, ec)) return path.string();
  }
  return std::nullopt;
}

}  // namespace velk_repl

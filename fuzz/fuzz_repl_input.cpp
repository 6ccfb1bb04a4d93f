// velk-repl's input splitter and bracket scanner on any text: no crash, no
// hang, pieces in order, and the scanner's verdict the same whether it reads
// the text at once or line by line, as the loop reads a terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/input.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The text as the compiler reads it: each backslash right before a line
// break (a carriage return may stand between them) joins the two lines.
std::string spliced(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// True when a line, spliced, is an #include directive: '#', blanks,
// "include".
bool is_include_directive(std::string_view line) {
  const std::string text = spliced(line);
  std::size_t i = text.find_first_not_of(" \t\f\v\r");
  if (i == std::string::npos || text[i] != '#') return false;
  i = text.find_first_not_of(" \t\f\v\r", i + 1);
  return i != std::string::npos && std::string_view{text}.substr(i).starts_with("include");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;

  std::size_t last_line = 0;
  for (const velk_repl::Piece& piece : velk_repl::split(text)) {
    check(piece.line > last_line && piece.line <= lines);
    last_line = piece.line;
    check(!piece.text.empty());
    if (piece.kind == velk_repl::Piece::Kind::command) {
      check(piece.text.front() == '%');
      const velk_repl::Command command = velk_repl::parse_command(piece.text);
      check(command.name.size() + command.argument.size() < piece.text.size());
    } else if (piece.kind == velk_repl::Piece::Kind::include) {
      // Kept as written: the compiler splices its lines.
      check(is_include_directive(piece.text));
    }
  }

  velk_repl::Scanner whole;
  whole.read(text);
  velk_repl::Scanner by_line;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    by_line.read(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  check(whole.open() == by_line.open());
  check(whole.at_top() == by_line.at_top());
  check(whole.deepest() == by_line.deepest());
  check(!whole.at_top() || !whole.open());
  return 0;
}

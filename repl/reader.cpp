/*
 * Reads one complete input at a time from the terminal or from piped standard input. read()
 * gathers lines through Impl and feeds them to a Scanner until nothing is left open. A line
 * starting with '%' outside any open construct ends the input at once.
 */
#include "reader.hpp"

#include <iostream>
#include <optional>
#include <string_view>

#include <unistd.h>

#include <llvm/LineEditor/LineEditor.h>

#include "input.hpp"

namespace velk_repl {

struct Reader::Impl {
  std::optional<llvm::LineEditor> editor;  // on a terminal only

  std::optional<std::string> read_line(const char* prompt) {
    // Without a terminal there is no editor, and the prompt is not shown.
    if (editor) {
      editor->setPrompt(prompt);
      return editor->readLine();
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }

  // A line and the lines that trailing backslashes join to it; what there
  // is when the input ends inside them; nullopt at the end of the input.
  std::optional<std::string> read_joined(bool first) {
    std::string joined;
    bool more = false;
    while (std::optional<std::string> line = read_line(first && !more ? "velk> " : "  ...> ")) {
      if (!continues(*line)) return joined + *line;
      joined += std::string_view{*line}.substr(0, line->rfind('\\'));
      joined += '\n';
      more = true;
    }
    if (!more) return std::nullopt;
    return joined;
  }
};

Reader::Reader() : impl_{std::make_unique<Impl>()} {
  if (isatty(STDIN_FILENO) != 0) impl_->editor.emplace("velk-repl");
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Reader::~Reader() = default;

Reader::Input Reader::read() {
  Scanner scanner;
  std::string text;
  bool first = true;
  while (std::optional<std::string> line = impl_->read_joined(first)) {
    first = false;
    const std::size_t start = line->find_first_not_of(" \t\r\f\v");
    // Inside an open construct a leading '%' is ordinary code, such as the operator in a broken
    // expression.
    const bool command = scanner.at_top() && start != std::string::npos && (*line)[start] == '%';
    text += *line;
    if (command) return {Input::Kind::text, std::move(text)};
    scanner.read(*line);
    // Lines arrive without their newline, which the scanner still has to see.
    scanner.read("\n");
    if (!scanner.open()) return {Input::Kind::text, std::move(text)};
    text += '\n';
  }
  // If first still holds, no line was read: the input is at its end rather than cut off midway.
  if (first) return {Input::Kind::end, {}};
  return {Input::Kind::unfinished, std::move(text)};
}

}  // namespace velk_repl

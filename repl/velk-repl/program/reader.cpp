#include "program/reader.hpp"

#include <iostream>
#include <optional>
#include <string_view>

#include <unistd.h>

#include <llvm/LineEditor/LineEditor.h>

#include "input/input.hpp"
#include "session/signals.hpp"

namespace velk_repl {

struct Reader::Impl {
  std::optional<llvm::LineEditor> editor;  // on a terminal only

  // A line; nullopt at the end of the input, or after Ctrl-C (then
  // interrupted is set).
  std::optional<std::string> read_line(const char* prompt) {
    std::optional<std::string> line;
    if (editor) {
      editor->setPrompt(prompt);
      line = editor->readLine();
    } else if (std::string text; std::getline(std::cin, text)) {
      line = std::move(text);
    }
    if (taken_interrupt()) {
      interrupted = true;
      std::cin.clear();
      if (editor) std::cout << std::endl;  // the next prompt on a line of its own
      return std::nullopt;
    }
    return line;
  }

  bool interrupted = false;
};

Reader::Reader(Completer completer) : impl_{std::make_unique<Impl>()} {
  if (isatty(STDIN_FILENO) == 0) return;
  impl_->editor.emplace("velk-repl");
  impl_->editor->setListCompleter([completer = std::move(completer)](llvm::StringRef line, std::size_t cursor) {
    std::vector<llvm::LineEditor::Completion> completions;
    for (Completion& c : completer(std::string_view{line.data(), line.size()}, cursor)) {
      completions.emplace_back(std::move(c.insert), std::move(c.shown));
    }
    return completions;
  });
}

Reader::~Reader() = default;

Reader::Input Reader::read() {
  for (;;) {
    impl_->interrupted = false;
    Input input = read_once();
    // Ctrl-C discards what was typed and starts again.
    if (!impl_->interrupted) return input;
  }
}

Reader::Input Reader::read_once() {
  Cutter cutter;
  bool first = true;
  while (std::optional<std::string> line = impl_->read_line(first ? "velk> " : "  ...> ")) {
    first = false;
    cutter.take(*line);
    if (!cutter.needs_more()) return {Input::Kind::text, cutter.finish()};
  }
  if (first || impl_->interrupted) return {Input::Kind::end, {}};
  return {Input::Kind::unfinished, cutter.finish()};
}

}  // namespace velk_repl

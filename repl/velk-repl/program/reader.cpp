#include "program/reader.hpp"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "input/input.hpp"
#include "program/line_editor.hpp"
#include "program/line_view.hpp"
#include "program/terminal.hpp"
#include "session/signals.hpp"

namespace velk_repl {

struct Reader::Impl {
  Completer completer;
  bool editing = false;  // on a terminal
  Line_editor editor;
  Line_view view;
  Repeated_tab repeated_tab;
  bool interrupted = false;

  // A line; nullopt at the end of the input, or after Ctrl-C (then
  // interrupted is set).
  std::optional<std::string> read_line(const char* prompt) {
    if (editing) return edit(prompt);
    std::optional<std::string> line;
    if (std::string text; std::getline(std::cin, text)) line = std::move(text);
    if (taken_interrupt()) {
      interrupted = true;
      std::cin.clear();
      return std::nullopt;
    }
    return line;
  }

  std::optional<std::string> edit(std::string_view prompt) {
    // What the session wrote goes before the prompt.
    std::cout.flush();
    std::fflush(stdout);
    // Raw before the prompt shows: a key pressed at it is the editor's, not
    // the terminal's line discipline's (Ctrl-B echoed as ^B, a line shown twice).
    const terminal::Raw_keys raw;
    editor.new_line();
    view.forget();
    std::size_t columns = terminal::columns();
    const auto show = [&] { terminal::write(view.show(prompt, editor.line(), editor.cursor(), columns)); };
    // The row ends, the cursor after the line, and the next output starts below.
    const auto leave = [&] {
      terminal::write(view.show(prompt, editor.line(), editor.line().size(), columns) + "\r\n");
      view.forget();
    };
    show();
    for (;;) {
      unsigned char byte = 0;
      switch (const terminal::Wait wait = terminal::read_key(byte)) {
        case terminal::Wait::key:
          break;
        case terminal::Wait::interrupted:
          leave();  // what was typed stays in sight, and goes
          editor.cancel();
          interrupted = true;
          return std::nullopt;
        case terminal::Wait::resized:
        case terminal::Wait::continued: {
          // Shown again in place in a window as wide or wider; on a row of
          // its own after a suspend, or where the old row may have wrapped.
          const std::size_t before = columns;
          columns = terminal::columns();
          if (wait == terminal::Wait::continued || columns < before) {
            terminal::write("\r\n");
            view.forget();
          }
          show();
          continue;
        }
        case terminal::Wait::closed:
          leave();
          return std::nullopt;
      }
      switch (editor.key(byte)) {
        case Line_editor::Action::none:
          break;
        case Line_editor::Action::accept: {
          leave();
          std::string line = editor.line();
          editor.remember(line);
          return line;
        }
        case Line_editor::Action::end_of_input:
          leave();
          return std::nullopt;
        case Line_editor::Action::interrupt:
          leave();
          editor.cancel();
          interrupted = true;
          return std::nullopt;
        case Line_editor::Action::clear_screen:
          terminal::write(terminal::clears() ? "\x1b[H\x1b[2J" : "\r\n");
          view.forget();
          break;
        case Line_editor::Action::complete:
          complete(show);
          break;
      }
      // Shown once for what was pasted or typed ahead.
      if (!terminal::key_waiting()) show();
    }
  }

  // One completion goes in, several put in what they share, or are listed
  // below the line when they share nothing.
  template <class Show>
  void complete(const Show& show) {
    const std::string line = editor.line();
    const std::size_t cursor = editor.cursor();
    const std::vector<Completion> found = repeated_tab.filter(line, cursor, completer(line, cursor));
    if (found.empty()) return;
    if (const std::string_view shared = shared_insert(found); !shared.empty()) {
      editor.insert(shared);
      return;
    }
    show();
    std::string list = "\r\n";
    for (const Completion& c : found) list += c.shown + "\r\n";
    terminal::write(list);
    view.forget();
  }
};

Reader::Reader(Completer completer) : impl_{std::make_unique<Impl>()} {
  impl_->completer = std::move(completer);
  impl_->editing = terminal::interactive();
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

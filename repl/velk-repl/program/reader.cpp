#include "program/reader.hpp"

#include <iostream>
#include <optional>
#include <string_view>

#include <langinfo.h>
#include <locale.h>
#include <termios.h>
#include <unistd.h>

#include <llvm/LineEditor/LineEditor.h>

#include "input/input.hpp"
#include "session/signals.hpp"

namespace velk_repl {

namespace {

// The character set the line editor reads the terminal in: the user's own
// when it is UTF-8, and UTF-8 otherwise.  The program never sets a locale
// of its own (the inputs' code runs in the "C" one, as a C++ program starts),
// and in the "C" locale the editor drops every byte that is not ASCII; a
// terminal that a "C" or "POSIX" locale is set for sends UTF-8 all the
// same.  Used only by the thread that reads, only while it reads.
locale_t editing_locale() {
  static const locale_t chosen = [] {
    if (const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
      if (std::string_view{nl_langinfo_l(CODESET, user)} == "UTF-8") return user;
      freelocale(user);
    }
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return chosen;
}

// The editing locale, on this thread, while it lives.
class Editing {
 public:
  Editing() noexcept : previous_{editing_locale() != nullptr ? uselocale(editing_locale()) : nullptr} {}
  ~Editing() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  Editing(const Editing&) = delete;
  Editing& operator=(const Editing&) = delete;

 private:
  locale_t previous_;
};

// The line editor draws the prompt and only then sets the terminal for
// editing: a key pressed in between met the terminal's own line discipline
// (Ctrl-B echoed as ^B, Backspace taken by the kernel, a line shown twice).
// Canonical input and echo go off before the prompt is drawn, so that
// whatever is typed at it reaches the editor; the editor sets the rest, and
// gives back the user's settings when it returns.
void hand_keys_to_the_editor() {
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
}

}  // namespace

struct Reader::Impl {
  std::optional<llvm::LineEditor> editor;  // on a terminal only
  Repeated_tab repeated_tab;

  // A line; nullopt at the end of the input, or after Ctrl-C (then
  // interrupted is set).
  std::optional<std::string> read_line(const char* prompt) {
    std::optional<std::string> line;
    if (editor) {
      editor->setPrompt(prompt);
      const Editing editing;
      hand_keys_to_the_editor();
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
  {
    // The editor learns its character set as it starts.
    const Editing editing;
    impl_->editor.emplace("velk-repl");
  }
  impl_->editor->setListCompleter([completer = std::move(completer), &repeated = impl_->repeated_tab](
                                      llvm::StringRef line, std::size_t cursor) {
    const std::string_view text{line.data(), line.size()};
    std::vector<llvm::LineEditor::Completion> completions;
    for (Completion& c : repeated.filter(text, cursor, completer(text, cursor))) {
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

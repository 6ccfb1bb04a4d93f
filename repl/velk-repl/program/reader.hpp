// Reads what the user types, one input at a time: from a terminal with a
// prompt and line editing, otherwise plainly from standard input.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/completion.hpp"
#include "input/input.hpp"

namespace velk_repl {

class Reader {
 public:
  // Completions for `line` at `cursor`.
  using Completer = std::function<std::vector<Completion>(std::string_view line, std::size_t cursor)>;

  // On a terminal, Tab completes with `completer`.
  explicit Reader(Completer completer);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  struct Input {
    enum class Kind {
      text,        // an input to run
      end,         // the end of the input, with nothing left over
      unfinished,  // the end of the input inside an unfinished one
    };
    Kind kind;
    std::vector<Piece> pieces;  // cut as Cutter cuts them
  };

  // Reads one input: lines, until the Cutter needs no more.  A line and the
  // lines that trailing backslashes join to it are one line, kept as typed,
  // backslashes and line breaks and all: the compiler splices them as C++
  // does (a macro over several lines, a // comment that a backslash
  // continues).  Lines go on being read while brackets, a block comment or
  // a raw string literal are open; a command (a line starting with '%') is
  // always one line.  Ctrl-C discards what was typed of the input and reads
  // it again.
  Input read();

 private:
  Input read_once();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk_repl

// A velk-repl session: clang's incremental compiler and the libraries loaded
// into the process; it compiles and runs what the loop reads.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velk/formatter.hpp>

#include "input/completion.hpp"
#include "input/dirs.hpp"
#include "input/input.hpp"

namespace velk_repl {

class Session {
 public:
  // Starts the compiler, or reports why it cannot on `errors` and answers
  // null.  One session at a time: velk::loop::use_file runs scripts in it.
  [[nodiscard]] static std::unique_ptr<Session> start(const Settings& settings, velk::Formatter& errors);
  // Precompiles `header` into `output` for sessions with these settings, as
  // their compiler would compile it; reports why not on `errors`.
  static bool make_precompiled_header(const Settings& settings, const std::string& header, const std::string& output,
                                      velk::Formatter& errors);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs an input read at the prompt: its commands, includes and code in
  // order, up to the first that fails.  Every report goes to `reports`; what
  // the code prints goes to standard output, flushed after each step.
  bool run_typed(std::span<const Piece> pieces, velk::Formatter& reports);
  // Loads a shared library into the process, as %lib does.
  bool load_library(std::string_view name, velk::Formatter& reports);
  // Runs a script file, as %use does.
  bool use_file(std::string_view name, velk::Formatter& reports);
  // Completions for the C++ in `line` at `cursor`, among the names the
  // session knows (see complete_code); the session stays as it was.
  [[nodiscard]] std::vector<Completion> complete(std::string_view line, std::size_t cursor);

  // True once %quit has run.
  [[nodiscard]] bool quitting() const noexcept;
  // True once any step has failed: code, a command, a library or a script,
  // at the prompt or in a script.
  [[nodiscard]] bool failed() const noexcept;

  // The session that velk::loop::use_file runs scripts in, or null.
  [[nodiscard]] static Session* active() noexcept;

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk_repl

// A velk-repl session: clang's incremental compiler, the libraries loaded
// into the process, and the commands of the loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velk/formatter.hpp>

namespace velk_repl {

struct Settings {
  std::vector<std::string> include_dirs;  // searched by #include, in order
  std::vector<std::string> script_dirs;   // searched for a bare script name, in order
  std::vector<std::string> library_dirs;  // searched for a bare library name, before the system's
  std::string resource_dir;               // clang's own headers
};

class Session {
 public:
  // Starts the compiler, or reports why it cannot on `errors` and answers
  // null.  One session at a time: velk::loop::use_file runs scripts in it.
  [[nodiscard]] static std::unique_ptr<Session> start(const Settings& settings, velk::Formatter& errors);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs text read at the prompt: its commands, includes and code in order,
  // up to the first that fails.  Every report goes to `reports`; what the
  // code prints goes to standard output, flushed after each step.
  bool run_typed(std::string_view text, velk::Formatter& reports);
  // Loads a shared library into the process, as %lib does.
  bool load_library(std::string_view name, velk::Formatter& reports);
  // Runs a script file, as %use does.
  bool use_file(std::string_view name, velk::Formatter& reports);
  // True once %quit has run.
  [[nodiscard]] bool quitting() const noexcept;

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk_repl

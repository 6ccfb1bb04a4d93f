// The session's inside, shared by the files that define it: session.cpp
// (compiling and running inputs, %undo), session_timing.cpp (%time and
// %timeit) and session_files.cpp (%lib and %use).
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <clang/Interpreter/Interpreter.h>
#include <llvm/Support/Error.h>

#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include "clang_fixes/value_printing.hpp"
#include "input/commands.hpp"
#include "input/input.hpp"
#include "input/timeit.hpp"
#include "input/unit_ledger.hpp"
#include "session/diagnostics.hpp"
#include "session/session.hpp"
#include "session/signals.hpp"

namespace velk_repl {

// What running an input's compiled code took.
struct Execute_time {
  velk::Span wall;
  Cpu_time cpu;
};

// The type of the exception being handled, demangled.
[[nodiscard]] std::string current_exception_type();

struct Session::Impl final : Command_target {
  Settings settings;
  Report_stream diagnostics;
  std::unique_ptr<clang::Interpreter> interpreter;
  Diagnostic_printer* printer = nullptr;  // owned by the compiler's diagnostics engine
  // What the engine reported while the current input was being linked.
  std::vector<std::string> link_errors;
  int script_depth = 0;
  bool quit_ = false;
  bool any_failed = false;
  Value_printing value_printing;  // the compiler's plugin reads and writes it
  bool value_printer_tried = false;
  bool value_printer_compiled = false;
  // The interpreter's units of compiled code.  The value printer's are the
  // session's own: compiled with the first input that prints a value, but
  // no part of it, %undo never takes them back (clang 19 crashes taking
  // back its templates).
  Unit_ledger ledger;
  bool undo_explained = false;  // said once per session, at the first %undo that took anything back
  std::size_t timeit_count = 0;  // loops compiled for %timeit, which names each

  Impl(Settings s, velk::Formatter& errors) : settings{std::move(s)}, diagnostics{errors} {}

  void quit() override { quit_ = true; }

  bool run_piece(const Piece& piece, Origin where, velk::Formatter& reports);

  // Remembers a failure for the session's exit status.
  bool noted(bool ok) noexcept;

  bool undo(std::size_t count, Origin where, velk::Formatter& reports) override;

  // Compiles and runs code; with `took`, says there what running it (not
  // compiling it) took.  With `optimisation` 0, 1 or 2, its code is
  // optimised as at that level (0 as the session compiles everything) and
  // shown where VELK_REPL_SHOW_CODE asks (show_module); with -1, neither.
  bool run_code(const Piece& piece, Origin where, velk::Formatter& reports, Execute_time* took = nullptr,
                int optimisation = -1);

  // Says how an input stopped, and answers false.
  static bool said_stopped(const Stop& stop, velk::Formatter& reports);

  // Takes back the unit the last input compiled, which is not to run.
  void take_back_last_unit();

  // Compiles the value printer the first time an input may need it;
  // answers whether it is there.
  bool value_printer_ready(velk::Formatter& reports);

  // Reports why an input failed to link.
  void report_link_failure(llvm::Error failed, Origin where, velk::Formatter& reports);

  // What the engine reports while an input links, kept for its report.
  void note_link_error(llvm::Error error);

  // After an input fails to link, the engine still holds its initialiser
  // and fails the next input that runs; a throwaway input takes that
  // failure, so that the user's next input runs cleanly.
  void discard_failed_input();

  bool time_once(std::string_view code, Origin where, velk::Formatter& reports) override;

  bool time_loops(const Timeit_request& request, Origin where, velk::Formatter& reports) override;

  bool load_library(std::string_view name, Origin where, velk::Formatter& reports) override;

  bool use_file(std::string_view name, Origin where, velk::Formatter& reports) override;

  // Runs `body`, reporting an exception that the user's code threw out of
  // it as a failed step.
  template <class Body>
  bool reporting_exceptions(Origin where, velk::Formatter& reports, const Body& body) {
    try {
      return body();
    } catch (const std::exception& e) {
      flush_output();
      report(reports, where, "uncaught exception of type " + current_exception_type() + ": " + e.what());
      return false;
    } catch (...) {
      flush_output();
      report(reports, where, "uncaught exception of type " + current_exception_type());
      return false;
    }
  }
};

}  // namespace velk_repl

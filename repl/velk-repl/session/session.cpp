// The session: compiling and running inputs, %undo, and what the program
// asks of a session.
#include "session/session.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <cxxabi.h>
#include <sys/resource.h>

#include <clang/Frontend/CompilerInstance.h>
#include <clang/Interpreter/Interpreter.h>
#include <llvm/Demangle/Demangle.h>
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/Support/Error.h>

#include "clang_fixes/parser_guards.hpp"
#include "clang_fixes/plugin.hpp"
#include "clang_fixes/precompiled_decls.hpp"
#include "clang_fixes/value_printing.hpp"
#include "input/commands.hpp"
#include "input/input.hpp"
#include "session/code_completion.hpp"
#include "session/compiler.hpp"
#include "session/diagnostics.hpp"
#include "session/optimiser.hpp"
#include "session/session_impl.hpp"
#include "session/signals.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

namespace velk_repl {

namespace {

// Clang's own limit (-fbracket-depth).
constexpr std::size_t max_bracket_depth = 256;

// The process's CPU time so far, user and system.
Cpu_time cpu_time() noexcept {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto span = [](const timeval& t) {
    return velk::Span{static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(t.tv_usec) * 1000U};
  };
  return {span(usage.ru_utime), span(usage.ru_stime)};
}

bool ends_with_semicolon(std::string_view text) noexcept {
  const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return last != std::string_view::npos && text[last] == ';';
}

}  // namespace

std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = name != nullptr ? name : type->name();
  std::free(name);
  return text;
}

bool Session::Impl::run_piece(const Piece& piece, Origin where, velk::Formatter& reports) {
  const bool ok = piece.kind == Piece::Kind::command ? run_command(piece.text, *this, where, reports)
                                                     : run_code(piece, where, reports);
  return noted(ok);
}

// Remembers a failure for the session's exit status.
bool Session::Impl::noted(bool ok) noexcept {
  if (!ok) any_failed = true;
  return ok;
}

bool Session::Impl::undo(std::size_t count, Origin where, velk::Formatter& reports) {
  const std::optional<std::size_t> units = ledger.units_to_undo(count);
  if (!units) {
    const std::size_t typed = ledger.typed();
    report(reports, where,
           "cannot undo " + std::to_string(count) + " input" + (count == 1 ? "" : "s") + ": there " +
               (typed == 1 ? "is " : "are ") + std::to_string(typed));
    return false;
  }
  if (count == 0) return true;
  if (llvm::Error failed = interpreter->Undo(static_cast<unsigned>(*units))) {
    report(reports, where, "cannot undo: " + llvm::toString(std::move(failed)));
    return false;
  }
  ledger.undone(count);
  if (!undo_explained) {
    undo_explained = true;
    reports.write(
        "velk-repl: note: %undo takes back definitions, not effects: what the inputs did (values they "
        "changed, output, files) stays done\n");
  }
  return true;
}

// Compiles and runs code; with `took`, says there what running it (not
// compiling it) took.
bool Session::Impl::run_code(const Piece& piece, Origin where, velk::Formatter& reports, Execute_time* took,
                             int optimisation) {
  // Only the end of a script can leave a piece open: the loop reads
  // typed input on until it is finished.
  if (piece.open) {
    report(reports, where, "unfinished input at end of file");
    return false;
  }
  // Clang refuses deeper nesting anyway, but only after its parser has
  // recursed once per bracket, which much deeper nesting overflows.
  if (piece.deepest > max_bracket_depth) {
    report(reports, where, "brackets nested more than " + std::to_string(max_bracket_depth) + " deep");
    return false;
  }
  std::string input;
  // Diagnostics then name the script's file and line.
  if (!where.file.empty()) input = line_directive(where.line, where.file);
  input += piece.text;
  // Every input ends as a statement or a declaration: an expression left
  // without its ';' would take the engine's value-printing path, which
  // clang 19 cannot print with.  The loop prints such a value itself.
  input += "\n;";
  const bool value_wanted = where.file.empty() && !ends_with_semicolon(piece.text) && value_printer_ready(reports);
  value_printing.wanted = value_wanted;
  if (value_wanted) value_printing.printed.reset();

  const Reporting_to reporting{diagnostics, reports};
  printer->new_input(value_wanted);
  const std::uint64_t diagnosed = diagnostics.tell();
  llvm::Expected<clang::PartialTranslationUnit&> unit = [&] {
    const Code_generation_level level{*interpreter->getCompilerInstance(), optimisation};
    return interpreter->Parse(input);
  }();
  ledger.parsed();  // clang 19 keeps a unit for an input that failed to compile too
  value_printing.wanted = false;
  printer->release_held(value_wanted ? value_printing.printed : std::nullopt,
                        interpreter->getCompilerInstance()->getSourceManager(), diagnostics);
  if (!unit) {
    std::string why = llvm::toString(unit.takeError());
    // Ctrl-C stopped the compiler, which took the input back.
    if (interrupt_pending()) return said_stopped(Stop{Stop::Kind::interrupted, {}}, reports);
    // The diagnostics said why; the engine's own words only when they
    // said nothing.
    if (diagnostics.tell() == diagnosed) report(reports, where, why);
    return false;
  }
  if (optimisation >= 0 && unit->TheModule) {
    optimise(*unit->TheModule, optimisation);
    show_module(*unit->TheModule);
  }
  if (interrupt_pending()) {
    // Stopped while it compiled: nothing of it is kept.
    take_back_last_unit();
    return said_stopped(Stop{Stop::Kind::interrupted, {}}, reports);
  }
  link_errors.clear();
  return reporting_exceptions(where, reports, [&] {
    std::optional<llvm::Error> failed;
    // Clocks are read only for %time: every other input runs unmeasured.
    // Plain readings rather than optional ones: GCC cannot tell that an
    // optional set when took is given is set when it is read.
    const bool timed = took != nullptr;
    const Cpu_time cpu_before = timed ? cpu_time() : Cpu_time{};
    const std::uint64_t wall_before = timed ? velk_clock::fast_ticks() : 0;
    if (const std::optional<Stop> stop = run_stoppable([&] { failed.emplace(interpreter->Execute(*unit)); })) {
      return said_stopped(*stop, reports);
    }
    if (timed) {
      const velk::Span elapsed = velk_clock::fast_span(velk_clock::fast_ticks() - wall_before);
      const Cpu_time cpu_after = cpu_time();
      *took = {elapsed,
               {velk::Span::saturating_sub(cpu_after.user, cpu_before.user),
                velk::Span::saturating_sub(cpu_after.system, cpu_before.system)}};
    }
    if (*failed) {
      flush_output();
      report_link_failure(std::move(*failed), where, reports);
      discard_failed_input();
      return false;
    }
    flush_output();
    return true;
  });
}

bool Session::Impl::said_stopped(const Stop& stop, velk::Formatter& reports) {
  flush_output();
  if (stop.kind == Stop::Kind::interrupted) {
    reports.write("velk-repl: interrupted: the input stopped; the session goes on\n");
  } else {
    reports.write("velk-repl: the input crashed (" + stop.what + "); the session goes on\n");
  }
  return false;
}

// Takes back the unit the last input compiled, which is not to run.
void Session::Impl::take_back_last_unit() {
  if (llvm::Error undone = interpreter->Undo()) {
    llvm::consumeError(std::move(undone));
  } else {
    ledger.taken_back();
  }
}

// Compiles the value printer the first time an input may need it;
// answers whether it is there.
bool Session::Impl::value_printer_ready(velk::Formatter& reports) {
  if (!value_printer_tried) {
    value_printer_tried = true;
    value_printer_compiled = true;
    const bool precompiled = value_printer_declared(*interpreter->getCompilerInstance());
    for (const Piece& piece : precompiled ? std::vector<Piece>{} : split(value_printer_script)) {
      if (!run_piece(piece, Origin{own_code_file, piece.line}, reports)) {
        value_printer_compiled = false;
        break;
      }
    }
    ledger.keep_so_far();
  }
  return value_printer_compiled;
}

void Session::Impl::report_link_failure(llvm::Error failed, Origin where, velk::Formatter& reports) {
  if (link_errors.empty()) {
    report(reports, where, llvm::toString(std::move(failed)));
    return;
  }
  llvm::consumeError(std::move(failed));  // only repeats what the engine reported
  for (const std::string& why : link_errors) report(reports, where, why);
  link_errors.clear();
}

void Session::Impl::note_link_error(llvm::Error error) {
  llvm::handleAllErrors(
      std::move(error),
      [&](const llvm::orc::SymbolsNotFound& missing) {
        std::string text = "undefined symbol";
        if (missing.getSymbols().size() > 1) text += 's';
        const char* separator = ": ";
        for (const llvm::orc::SymbolStringPtr& symbol : missing.getSymbols()) {
          text += separator;
          text += llvm::demangle(std::string_view{(*symbol).data(), (*symbol).size()});
          separator = ", ";
        }
        link_errors.push_back(std::move(text));
      },
      [&](const llvm::ErrorInfoBase& other) { link_errors.push_back(other.message()); });
}

// After an input fails to link, the engine still holds its initialiser
// and fails the next input that runs; a throwaway input takes that
// failure, so that the user's next input runs cleanly.
void Session::Impl::discard_failed_input() {
  take_back_last_unit();
  llvm::Expected<clang::PartialTranslationUnit&> throwaway = interpreter->Parse(";");
  ledger.parsed();
  if (throwaway) {
    llvm::consumeError(interpreter->Execute(*throwaway));
  } else {
    llvm::consumeError(throwaway.takeError());
  }
  link_errors.clear();
}

namespace {
// The session that velk::loop::use_file runs scripts in.
Session* active_session = nullptr;
}  // namespace

bool Session::make_precompiled_header(const Settings& settings, const std::string& header, const std::string& output,
                                      velk::Formatter& errors) {
  initialize_llvm();
  return make_precompiled(compiler_args(settings), header, output, errors);
}

std::unique_ptr<Session> Session::start(const Settings& settings, velk::Formatter& errors) {
  initialize_llvm();
  auto impl = std::make_unique<Impl>(settings, errors);
  llvm::Expected<std::unique_ptr<clang::Interpreter>> interpreter =
      start_interpreter(settings, plugin_arguments(impl->value_printing));
  if (!interpreter) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(interpreter.takeError()));
    return nullptr;
  }
  impl->interpreter = std::move(*interpreter);

  clang::CompilerInstance& ci = *impl->interpreter->getCompilerInstance();
  impl->printer = new Diagnostic_printer{impl->diagnostics, &ci.getDiagnosticOpts()};
  ci.getDiagnostics().setClient(impl->printer, /*ShouldOwnClient=*/true);
  impl->printer->BeginSourceFile(ci.getLangOpts(), &ci.getPreprocessor());
  install_parser_guards(ci.getSema(), [] { return interrupt_pending(); });
  generate_code_for_precompiled_decls(ci);

  llvm::Expected<llvm::orc::LLJIT&> engine = impl->interpreter->getExecutionEngine();
  if (!engine) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(engine.takeError()));
    return nullptr;
  }
  Impl* raw = impl.get();
  engine->getExecutionSession().setErrorReporter([raw](llvm::Error e) { raw->note_link_error(std::move(e)); });
  // Not counted as an input: %undo never takes it back.
  for (const Piece& piece : split(known_declarations)) {
    if (!impl->run_piece(piece, Origin{own_code_file, piece.line}, errors)) return nullptr;
  }
  impl->any_failed = false;

  auto session = std::unique_ptr<Session>{new Session{std::move(impl)}};
  active_session = session.get();
  return session;
}

Session::Session(std::unique_ptr<Impl> impl) noexcept : impl_{std::move(impl)} {}

Session::~Session() {
  end_of_inputs();
  if (active_session == this) active_session = nullptr;
}

bool Session::run_typed(std::span<const Piece> pieces, velk::Formatter& reports) {
  const std::size_t begun = impl_->ledger.begin_typed();
  bool ok = true;
  for (const Piece& piece : pieces) {
    ok = impl_->run_piece(piece, Origin{}, reports);
    if (!ok || impl_->quit_) break;
  }
  // An input that failed compiled nothing of use: %undo counts only those
  // that ran, and takes back what failed after them with them.
  impl_->ledger.end_typed(begun, ok);
  return ok;
}

bool Session::load_library(std::string_view name, velk::Formatter& reports) {
  return impl_->noted(impl_->load_library(name, Origin{}, reports));
}

bool Session::use_file(std::string_view name, velk::Formatter& reports) {
  return impl_->noted(impl_->use_file(name, Origin{}, reports));
}

bool Session::quitting() const noexcept { return impl_->quit_; }

bool Session::failed() const noexcept { return impl_->any_failed; }

Session* Session::active() noexcept { return active_session; }

std::vector<Completion> Session::complete(std::string_view line, std::size_t cursor) {
  return complete_code(*impl_->interpreter, line, cursor);
}

}  // namespace velk_repl

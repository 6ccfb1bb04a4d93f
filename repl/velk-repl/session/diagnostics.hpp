// What velk-repl reports: its own messages, and clang's diagnostics sent to
// whichever formatter reports on the step being run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <llvm/Support/raw_ostream.h>

#include <velk/formatter.hpp>

#include "input/reports.hpp"

namespace velk_repl {

// What the code printed reaches the terminal or the pipe before anything
// the loop prints next, and in the order it was printed.
void flush_output();

// The compiler's diagnostics, sent to the formatter that reports on the step
// being run.  Every input is compiled as if included from one pseudo-file,
// whose name clang mentions before the first diagnostic of a session: that
// line says nothing to the user and is left out.
class Report_stream final : public llvm::raw_ostream {
 public:
  explicit Report_stream(velk::Formatter& target) : target_{&target} { SetUnbuffered(); }
  Report_stream(const Report_stream&) = delete;
  Report_stream& operator=(const Report_stream&) = delete;
  ~Report_stream() override { flush_line(); }

  // Sends what follows to `target`; answers the formatter it replaces.
  velk::Formatter* retarget(velk::Formatter* target);

 private:
  void write_impl(const char* data, std::size_t size) override;
  std::uint64_t current_pos() const override { return position_; }
  void flush_line();

  velk::Formatter* target_;
  std::string line_;
  std::uint64_t position_ = 0;
};

// Sends a Report_stream's diagnostics to `reports` for as long as it lives.
class Reporting_to {
 public:
  Reporting_to(Report_stream& stream, velk::Formatter& reports)
      : stream_{stream}, previous_{stream.retarget(&reports)} {}
  ~Reporting_to() { stream_.retarget(previous_); }
  Reporting_to(const Reporting_to&) = delete;
  Reporting_to& operator=(const Reporting_to&) = delete;

 private:
  Report_stream& stream_;
  velk::Formatter* previous_;
};

// Clang prints some diagnostics of a top-level statement twice, once from
// each way it tries to parse the statement; the copy says nothing new.  This
// printer leaves out a diagnostic identical to the one just before it in the
// same input.
//
// While an input's value may be printed, its warnings that a value goes
// unused are held back until the input is parsed, and those about the
// printed expression are dropped: its value is used after all.
//
// Two kinds of diagnostic are the loop's to put in the user's words: one
// that a velk type the loop declared is incomplete says that the library is
// not loaded; and none points into the loop's own code (own_code_file): its
// notes are left out, and its errors and warnings have no location.
class Diagnostic_printer final : public clang::DiagnosticConsumer {
 public:
  Diagnostic_printer(llvm::raw_ostream& os, clang::DiagnosticOptions* options)
      : os_{os}, options_{options}, printer_{os, options}, held_stream_{held_text_},
        held_printer_{held_stream_, options} {}

  // Called before each input; `hold_unused` holds back its warnings that a
  // value goes unused.
  void new_input(bool hold_unused) {
    last_.reset();
    hold_unused_ = hold_unused;
    held_.clear();
  }
  // Reports the warnings held back, but those located in `printed` (when
  // given), after the input is parsed.
  void release_held(std::optional<clang::SourceRange> printed, const clang::SourceManager& sources, llvm::raw_ostream& os);

  void BeginSourceFile(const clang::LangOptions& options, const clang::Preprocessor* pp) override {
    language_ = &options;
    printer_.BeginSourceFile(options, pp);
    held_printer_.BeginSourceFile(options, pp);
  }
  void EndSourceFile() override {
    printer_.EndSourceFile();
    held_printer_.EndSourceFile();
  }
  void finish() override { printer_.finish(); }
  void HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) override;

 private:
  struct Seen {
    clang::DiagnosticsEngine::Level level;
    unsigned location;
    std::string message;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  struct Held {
    clang::SourceLocation location;
    std::string text;
  };
  // Prints a diagnostic in the loop's words: `message` at `location` (none
  // when invalid).
  void print_own(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info, clang::SourceLocation location,
                 std::string_view message);

  llvm::raw_ostream& os_;
  clang::DiagnosticOptions* options_;
  const clang::LangOptions* language_ = nullptr;
  bool dropping_notes_ = false;  // the notes of a diagnostic the loop put in its own words
  clang::TextDiagnosticPrinter printer_;
  std::optional<Seen> last_;
  bool hold_unused_ = false;
  bool holding_notes_ = false;  // the last diagnostic was held: so are its notes
  std::vector<Held> held_;
  std::string held_text_;
  llvm::raw_string_ostream held_stream_;
  clang::TextDiagnosticPrinter held_printer_;
};

}  // namespace velk_repl

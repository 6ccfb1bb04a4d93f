/*
 * Takes what the compiler and the session have to say and turns it into lines on the current
 * report target. A diagnostic enters at HandleDiagnostic, which drops repeats and either prints it
 * or, for a warning about an unused value, holds its text until release_held decides its fate.
 * Report_stream passes text on a whole line at a time, so that a line can be judged before it is
 * written.
 */
#include "diagnostics.hpp"

#include <cstdio>
#include <iostream>
#include <utility>

#include <clang/Basic/DiagnosticSema.h>
#include <llvm/ADT/SmallString.h>

namespace velk_repl {

void report(velk::Formatter& reports, Origin where, std::string_view message) {
  if (where.file.empty()) {
    reports.printf("velk-repl: error: %s\n", message);
  } else {
    reports.printf("%s:%Lu: error: %s\n", where.file, std::uint64_t{where.line}, message);
  }
}

void flush_output() {
  // C++ streams, C stdio and LLVM each keep a buffer of their own. The session empties all three
  // before it reports a failure, so that a program's output comes ahead of the error that ended
  // it.
  std::cout.flush();
  std::fflush(stdout);
  llvm::outs().flush();
}

velk::Formatter* Report_stream::retarget(velk::Formatter* target) {
  // A partial line belongs to the old target and has to go out before the switch. flush_line uses
  // target_ even when the line is empty, so target_ must not be null here.
  flush_line();
  return std::exchange(target_, target);
}

void Report_stream::write_impl(const char* data, std::size_t size) {
  // Counts what comes in, not what goes out: a line that flush_line drops is counted too.
  position_ += size;
  // With line_ empty, "ab\ncd" writes "ab\n" and leaves "cd" in line_ for the next call to
  // complete.
  for (std::string_view text{data, size}; !text.empty();) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      line_ += text;
      break;
    }
    line_ += text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    flush_line();
  }
}

void Report_stream::flush_line() {
  if (line_ != "In file included from <<< inputs >>>:1:\n") target_->write(line_);
  line_.clear();
}

namespace {

// The warnings that an expression statement's value goes unused.
bool is_unused_value(unsigned id) {
  switch (id) {
    case clang::diag::warn_unused_call:
    case clang::diag::warn_unused_comparison:
    case clang::diag::warn_unused_constructor:
    case clang::diag::warn_unused_constructor_msg:
    case clang::diag::warn_unused_expr:
    case clang::diag::warn_unused_result:
    case clang::diag::warn_unused_result_msg:
    case clang::diag::warn_unused_voidptr:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Diagnostic_printer::HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) {
  // Every input is compiled as if included from one pseudo-file: a
  // redefinition's note that this file was "included multiple times" is
  // true of every input and says nothing.
  if (info.getID() == clang::diag::note_redefinition_include_same_file) return;
  llvm::SmallString<128> message;
  info.FormatDiagnostic(message);
  const unsigned location = info.hasSourceManager() ? info.getLocation().getRawEncoding() : 0;
  Seen seen{level, location, std::string{message}};
  // Only a direct repeat is dropped: A, A, B, A comes out as A, B, A.
  if (last_ == seen) return;
  last_ = std::move(seen);
  // The base class counts warnings and errors. The printers below are separate objects, so the
  // count has to be kept here.
  DiagnosticConsumer::HandleDiagnostic(level, info);
  // A note belongs to the diagnostic before it, so it leaves the choice as it stands and is held
  // or printed along with that one.
  if (level != clang::DiagnosticsEngine::Note) holding_notes_ = hold_unused_ && is_unused_value(info.getID());
  if (holding_notes_) {
    held_text_.clear();
    held_printer_.HandleDiagnostic(level, info);
    held_stream_.flush();
    if (level == clang::DiagnosticsEngine::Note && !held_.empty()) {
      held_.back().text += held_text_;
    } else {
      held_.push_back(Held{info.getLocation(), held_text_});
    }
    return;
  }
  printer_.HandleDiagnostic(level, info);
}

void Diagnostic_printer::release_held(std::optional<clang::SourceRange> printed, const clang::SourceManager& sources,
                                      llvm::raw_ostream& os) {
  for (const Held& held : held_) {
    // Expansion locations put a warning from inside a macro where the macro is used, which can be
    // compared with the printed range. Without a printed range, everything held is written.
    if (printed && held.location.isValid() &&
        sources.isPointWithin(sources.getExpansionLoc(held.location), sources.getExpansionLoc(printed->getBegin()),
                              sources.getExpansionLoc(printed->getEnd()))) {
      continue;
    }
    os << held.text;
  }
  held_.clear();
  holding_notes_ = false;
}

}  // namespace velk_repl

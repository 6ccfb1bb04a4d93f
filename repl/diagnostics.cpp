#include "diagnostics.hpp"

#include <cstdio>
#include <iostream>
#include <utility>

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
  std::cout.flush();
  std::fflush(stdout);
  llvm::outs().flush();
}

velk::Formatter* Report_stream::retarget(velk::Formatter* target) {
  flush_line();
  return std::exchange(target_, target);
}

void Report_stream::write_impl(const char* data, std::size_t size) {
  position_ += size;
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

void Diagnostic_printer::HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) {
  llvm::SmallString<128> message;
  info.FormatDiagnostic(message);
  const unsigned location = info.hasSourceManager() ? info.getLocation().getRawEncoding() : 0;
  Seen seen{level, location, std::string{message}};
  if (last_ == seen) return;
  last_ = std::move(seen);
  DiagnosticConsumer::HandleDiagnostic(level, info);
  printer_.HandleDiagnostic(level, info);
}

}  // namespace velk_repl

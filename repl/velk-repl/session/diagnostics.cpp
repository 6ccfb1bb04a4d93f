/*
 * Carries clang's diagnostics to the current formatter, rewording, holding back or leaving out
 * some on the way. Diagnostic_printer decides what becomes of each one, and Report_stream gathers
 * text into lines and passes them to its present target. Warnings about unused values may be kept
 * as finished text until release_held() learns which expression, if any, was printed. Notes depend
 * on flags left by the diagnostic before them, so the order of arrival matters.
 */
#include "session/diagnostics.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include <clang/AST/Decl.h>
#include <clang/AST/DeclCXX.h>
#include <clang/AST/DeclLookups.h>
#include <clang/AST/Type.h>
#include <clang/Basic/DiagnosticSema.h>
#include <clang/Frontend/TextDiagnostic.h>
#include <llvm/ADT/SmallString.h>

#include "clang_fixes/value_printing.hpp"

namespace velk_repl {


// cout goes before stdout because, while the two are synchronised, its characters may still pass
// through stdout's buffer.
void flush_output() {
  std::cout.flush();
  std::fflush(stdout);
  llvm::outs().flush();
}

// An unfinished line is flushed first, so that it goes to the formatter that was in place when it
// was written.
velk::Formatter* Report_stream::retarget(velk::Formatter* target) {
  flush_line();
  return std::exchange(target_, target);
}

// Passes on whole lines and keeps the rest: "a\nb" writes "a\n" at once and leaves "b" in line_
// until a newline, a change of target or the destructor.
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
  // The comparison needs the complete line with its newline, which is why pieces are gathered in
  // line_ rather than written as they come.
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

// The velk type that the loop declared and that a diagnostic finds
// incomplete ("velk::Span"), or "" for any other diagnostic: with the
// library's headers included, every velk type is complete.
std::string undefined_velk_type(const clang::Diagnostic& info) {
  for (unsigned i = 0; i < info.getNumArgs(); ++i) {
    // The raw argument is an opaque QualType only when its kind says so; the cast below would be
    // wrong for other kinds.
    if (info.getArgKind(i) != clang::DiagnosticsEngine::ak_qualtype) continue;
    const clang::QualType argument = clang::QualType::getFromOpaquePtr(reinterpret_cast<void*>(info.getRawArg(i)));
    if (argument.isNull()) continue;
    // A reference is looked through, so that an incomplete type named as `const T&` is found too.
    const clang::QualType type = argument.getNonReferenceType();
    const clang::TagDecl* tag = type->getAsTagDecl();
    if (tag == nullptr || tag->getDefinition() != nullptr) continue;
    const auto* space = llvm::dyn_cast<clang::NamespaceDecl>(tag->getDeclContext());
    // Only types directly in a top-level namespace count; a nested namespace or an enclosing class
    // ends the match.
    if (space == nullptr || !space->getParent()->isTranslationUnit()) continue;
    if (space->getName() == "velk" || space->getName() == "velk_clock") return tag->getQualifiedNameAsString();
  }
  return {};
}

// The name of the namespace's or class's member closest to the one that an
// error found missing ("no member named 'Sapn' in namespace 'velk'"), when
// clang suggested none and one is close enough to be the one meant: at
// most a third of its letters changed.  Clang suggests only where the name
// can be only a value, not in a cast or a type (velk::Sapn{1}).
std::string closest_member(const clang::Diagnostic& info, std::string_view message) {
  // Both errors carry the missing name as argument 0 and the place searched as argument 1, but the
  // kinds are checked before the raw values are cast. An empty answer leaves the error to be
  // printed as it is.
  const unsigned id = info.getID();
  if ((id != clang::diag::err_no_member && id != clang::diag::err_typename_nested_not_found) || info.getNumArgs() < 2 ||
      message.find("did you mean") != std::string_view::npos ||
      info.getArgKind(1) != clang::DiagnosticsEngine::ak_declcontext) {
    return {};
  }
  llvm::StringRef wanted;
  if (info.getArgKind(0) == clang::DiagnosticsEngine::ak_identifierinfo) {
    if (const auto* identifier = reinterpret_cast<const clang::IdentifierInfo*>(info.getRawArg(0))) {
      wanted = identifier->getName();
    }
  } else if (info.getArgKind(0) == clang::DiagnosticsEngine::ak_declarationname) {
    const clang::DeclarationName name = clang::DeclarationName::getFromOpaqueInteger(info.getRawArg(0));
    if (name.isIdentifier()) wanted = name.getAsIdentifierInfo()->getName();
  }
  auto* const context = reinterpret_cast<clang::DeclContext*>(info.getRawArg(1));
  if (context == nullptr || wanted.empty()) return {};
  // A third of the length, rounded up: "Sapn" has 4 letters, so (4 + 2) / 3 allows 2 changes.
  // "Span" is just within that, since a swap of two letters counts as two replacements.
  const unsigned most = static_cast<unsigned>(wanted.size() + 2) / 3;
  std::string best;
  unsigned best_distance = most + 1;
  for (const clang::DeclContextLookupResult found : context->lookups()) {
    if (found.empty()) continue;
    // Declarations found under one lookup share their name, so the first stands for a whole set of
    // overloads.
    const clang::DeclarationName name = found.front()->getDeclName();
    if (!name.isIdentifier()) continue;
    const llvm::StringRef candidate = name.getAsIdentifierInfo()->getName();
    // The library's own names are no suggestion.
    if (candidate.starts_with("_") || candidate == wanted) continue;
    // The limit lets the search stop early; a result above it can't be less than best_distance,
    // which starts at most + 1. Among equals, the first one met stays.
    const unsigned distance = wanted.edit_distance(candidate, /*AllowReplacements=*/true, most);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate.str();
    }
  }
  return best;
}

// The suffix, when the error is that one of velk's span literals (1_s) has
// no operator: velk's library, which brings them, is not loaded.
std::string_view velk_literal_without_library(const clang::Diagnostic& info, std::string_view message) {
  if (info.getID() != clang::diag::err_ovl_no_viable_literal_operator) return {};
  constexpr std::string_view before = "operator\"\"";
  const std::size_t at = message.find(before);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + before.size();
  // The suffix ends at the closing quote: from 'operator""_s' this takes "_s". Without a quote the
  // count is huge, and substr stops at the end of the message.
  const std::string_view suffix = message.substr(start, message.find('\'', start) - start);
  for (const std::string_view velk : {"_ns", "_us", "_ms", "_s", "_min", "_h", "_d"}) {
    // Answers the table's own literal rather than the view into the message, so the result doesn't
    // depend on how long the message lives.
    if (suffix == velk) return velk;
  }
  return {};
}

bool in_own_code(const clang::Diagnostic& info) {
  if (!info.hasSourceManager() || info.getLocation().isInvalid()) return false;
  // The presumed location follows #line directives, so the file name compared is the one that the
  // code claims for itself.
  const clang::PresumedLoc where = info.getSourceManager().getPresumedLoc(info.getLocation());
  return where.isValid() && std::string_view{where.getFilename()} == own_code_file;
}

}  // namespace

void Diagnostic_printer::print_own(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info,
                                   clang::SourceLocation location, std::string_view message) {
  // TextDiagnostic needs the language options, which arrive with BeginSourceFile(); before that,
  // only a plain line can be written.
  if (language_ == nullptr) {
    os_ << (level == clang::DiagnosticsEngine::Warning ? "warning: " : "error: ") << message << '\n';
    return;
  }
  clang::TextDiagnostic text{os_, *language_, options_};
  llvm::SmallVector<clang::CharSourceRange, 4> ranges;
  if (location.isValid()) {
    for (const clang::CharSourceRange& range : info.getRanges()) ranges.push_back(range);
  }
  // An empty location makes clang print the message alone, with no file, line or source excerpt.
  const clang::FullSourceLoc at = location.isValid() ? clang::FullSourceLoc{location, info.getSourceManager()}
                                                     : clang::FullSourceLoc{};
  text.emitDiagnostic(at, level, llvm::StringRef{message.data(), message.size()}, ranges, {});
}

void Diagnostic_printer::HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) {
  // Every input is compiled as if included from one pseudo-file: a
  // redefinition's note that this file was "included multiple times" is
  // true of every input and says nothing.
  if (info.getID() == clang::diag::note_redefinition_include_same_file) return;
  llvm::SmallString<128> message;
  info.FormatDiagnostic(message);
  const unsigned location = info.hasSourceManager() ? info.getLocation().getRawEncoding() : 0;
  // Level, location and text must all match the diagnostic just before; the same one after
  // something different is printed again.
  Seen seen{level, location, std::string{message}};
  if (last_ == seen) return;
  last_ = std::move(seen);
  // The base class counts warnings and errors. This comes before the early returns below, so a
  // diagnostic that is reworded or held back still counts.
  DiagnosticConsumer::HandleDiagnostic(level, info);
  if (level == clang::DiagnosticsEngine::Note) {
    if (dropping_notes_ || in_own_code(info)) return;
  } else {
    dropping_notes_ = false;
  }
  if (level >= clang::DiagnosticsEngine::Error) {
    if (const std::string type = undefined_velk_type(info); !type.empty()) {
      // The notes that follow would explain clang's wording, not the loop's, so they are dropped
      // until the next diagnostic that isn't a note.
      dropping_notes_ = true;
      print_own(level, info, info.getLocation(),
                type + " is declared but the library is not loaded: start with velk-repl libvelk_top.so or "
                       "%lib libvelk_top.so");
      return;
    }
    if (const std::string closest = closest_member(info, message.str()); !closest.empty()) {
      // Unlike the cases around it, this one keeps the notes, as clang's own message still stands
      // with a suggestion added.
      print_own(level, info, info.getLocation(), std::string{message.str()} + "; did you mean '" + closest + "'?");
      return;
    }
    if (const std::string_view suffix = velk_literal_without_library(info, message.str()); !suffix.empty()) {
      dropping_notes_ = true;
      print_own(level, info, info.getLocation(),
                std::string{suffix} + " is velk's span literal, and the library is not loaded: start with velk-repl "
                                      "libvelk_top.so or %lib libvelk_top.so (with velk's headers alone: using "
                                      "namespace velk::literals;)");
      return;
    }
  }
  if (level != clang::DiagnosticsEngine::Note && in_own_code(info)) {
    print_own(level, info, {}, message.str());
    return;
  }
  // A note leaves the flag alone and so goes the same way, held or printed, as the diagnostic it
  // belongs to.
  if (level != clang::DiagnosticsEngine::Note) holding_notes_ = hold_unused_ && is_unused_value(info.getID());
  if (holding_notes_) {
    // held_printer_ writes into held_text_ through held_stream_, so clearing it first leaves
    // exactly this diagnostic's text.
    held_text_.clear();
    held_printer_.HandleDiagnostic(level, info);
    held_stream_.flush();
    // A note is joined to its warning's text, so that release_held() prints or drops the two
    // together.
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
    // Expansion locations put a warning from inside a macro at the place where the macro is used,
    // comparable with the printed range. A warning without a valid location is written, and so are
    // all of them when nothing was printed.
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

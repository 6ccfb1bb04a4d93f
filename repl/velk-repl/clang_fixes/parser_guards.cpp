#include "clang_fixes/parser_guards.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/DeclBase.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Lex/PPCallbacks.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Lex/Token.h>
#include <clang/Sema/ExternalSemaSource.h>
#include <clang/Sema/Sema.h>
#include <clang/Sema/TemplateInstCallback.h>

namespace velk_repl {

namespace {

using clang::tok::TokenKind;

TokenKind closer_of(TokenKind opener) {
  switch (opener) {
    case clang::tok::l_brace: return clang::tok::r_brace;
    case clang::tok::l_paren: return clang::tok::r_paren;
    default: return clang::tok::r_square;
  }
}

TokenKind opener_of(TokenKind closer) {
  switch (closer) {
    case clang::tok::r_brace: return clang::tok::l_brace;
    case clang::tok::r_paren: return clang::tok::l_paren;
    default: return clang::tok::l_square;
  }
}

// Stops the compiler when asked: a fatal error, after which clang reads
// on to the end of the input without looking at what it reads, and
// instantiates no more templates.
class Stop_guard {
 public:
  Stop_guard(clang::DiagnosticsEngine& diagnostics, std::function<bool()> requested)
      : diagnostics_{diagnostics},
        requested_{std::move(requested)},
        stopped_{diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Fatal, "interrupted while compiling")} {}

  // Reported at no place in the text: the whole input stops.
  void look() {
    if (!requested_ || diagnostics_.hasFatalErrorOccurred() || !requested_()) return;
    diagnostics_.Report(stopped_);
  }

 private:
  clang::DiagnosticsEngine& diagnostics_;
  std::function<bool()> requested_;
  unsigned stopped_;
};

// Template instantiations, which a long compile is mostly made of.
class Instantiation_watch final : public clang::TemplateInstantiationCallback {
 public:
  explicit Instantiation_watch(Stop_guard& stop) : stop_{stop} {}
  void initialize(const clang::Sema&) override {}
  void finalize(const clang::Sema&) override {}
  void atTemplateBegin(const clang::Sema&, const clang::Sema::CodeSynthesisContext&) override { stop_.look(); }
  void atTemplateEnd(const clang::Sema&, const clang::Sema::CodeSynthesisContext&) override {}

 private:
  Stop_guard& stop_;
};

class Bracket_guard final : public clang::PPCallbacks {
 public:
  Bracket_guard(clang::Preprocessor& pp, std::function<bool()> stop_requested)
      : pp_{pp},
        unfinished_{pp.getDiagnostics().getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                        "this '%0' is not closed by the end of the input")},
        stop_{pp.getDiagnostics(), std::move(stop_requested)} {}

  Stop_guard& stop() noexcept { return stop_; }

  // Every token the parser reads, once (tokens read again after the parser
  // backtracks are marked as reinjected).
  void saw(const clang::Token& token) {
    stop_.look();
    if (token.getFlag(clang::Token::IsReinjected)) return;
    switch (token.getKind()) {
      case clang::tok::l_brace:
      case clang::tok::l_paren:
      case clang::tok::l_square:
        open_.push_back(token);
        ++opened(token.getKind());
        break;
      case clang::tok::r_brace:
      case clang::tok::r_paren:
      case clang::tok::r_square:
        // Closes the innermost bracket of its kind and whatever is open
        // inside that; a closer with no opener is the parser's to report.
        if (opened(opener_of(token.getKind())) == 0) break;
        while (closer_of(open_.back().getKind()) != token.getKind()) pop();
        pop();
        break;
      default:
        break;
    }
  }

  // Called as the lexer enters or leaves a file, after everything else
  // that the preprocessor does there: new tokens entered here are the next
  // ones read.  Each input is read as a file included by the interpreter's
  // main file.
  void LexedFileChanged(clang::FileID file, LexedFileChangeReason reason, clang::SrcMgr::CharacteristicKind,
                        clang::FileID previous, clang::SourceLocation) override {
    if (reason == LexedFileChangeReason::EnterFile) {
      if (is_input(file)) clear();
      return;
    }
    if (!is_input(previous) || open_.empty()) return;
    pp_.getDiagnostics().Report(open_.front().getLocation(), unfinished_) << clang::tok::getPunctuatorSpelling(open_.front().getKind());
    const clang::SourceLocation end = pp_.getSourceManager().getLocForEndOfFile(previous);
    auto closers = std::make_unique<clang::Token[]>(open_.size());
    for (std::size_t i = 0; i < open_.size(); ++i) {
      clang::Token& closer = closers[i];
      closer.startToken();
      closer.setKind(closer_of(open_[open_.size() - 1 - i].getKind()));
      closer.setLocation(end);
      closer.setLength(0);
    }
    const auto count = static_cast<unsigned>(open_.size());
    clear();
    pp_.EnterTokenStream(std::move(closers), count, /*DisableMacroExpansion=*/true, /*IsReinject=*/true);
  }

 private:
  std::size_t& opened(TokenKind opener) {
    return opener == clang::tok::l_brace ? braces_ : opener == clang::tok::l_paren ? parens_ : squares_;
  }
  void pop() {
    --opened(open_.back().getKind());
    open_.pop_back();
  }
  void clear() {
    open_.clear();
    braces_ = parens_ = squares_ = 0;
  }

  // An input is a file that the main file includes; headers are included
  // by inputs.
  bool is_input(clang::FileID file) const {
    if (file.isInvalid()) return false;
    const clang::SourceManager& sources = pp_.getSourceManager();
    const clang::SourceLocation from = sources.getIncludeLoc(file);
    return from.isValid() && sources.getFileID(from) == sources.getMainFileID();
  }

  clang::Preprocessor& pp_;
  unsigned unfinished_;
  std::vector<clang::Token> open_;
  std::size_t braces_ = 0, parens_ = 0, squares_ = 0;  // of each kind in open_
  Stop_guard stop_;
};

// Sema asks its external sources for pending work at the end of each input,
// after the input's last error in all but rare cases, and before clang
// discards a failed input.  ReadTentativeDefinitions is always asked;
// ReadMismatchingDeleteExpressions later, unless its warning is off.
class Cleanup_guard final : public clang::ExternalSemaSource {
 public:
  explicit Cleanup_guard(clang::Sema& sema) : sema_{sema} {}

  void ReadTentativeDefinitions(llvm::SmallVectorImpl<clang::VarDecl*>&) override { withdraw_nameless(); }
  void ReadMismatchingDeleteExpressions(
      llvm::MapVector<clang::FieldDecl*, llvm::SmallVector<std::pair<clang::SourceLocation, bool>, 4>>&) override {
    withdraw_nameless();
  }

 private:
  // Clang 19 asks the name of every declaration of a failed input for its
  // identifier, which these names do not have.  Nothing of the failed
  // input will be used again, so they can go.
  void withdraw_nameless() {
    if (!sema_.getDiagnostics().hasErrorOccurred()) return;
    clang::TranslationUnitDecl* const unit = sema_.getASTContext().getTranslationUnitDecl();
    std::vector<clang::Decl*> nameless;
    for (clang::Decl* decl : unit->noload_decls()) {
      const auto* named = llvm::dyn_cast<clang::NamedDecl>(decl);
      if (named == nullptr) continue;
      const clang::DeclarationName name = named->getDeclName();
      if (name.isEmpty() || name.getNameKind() == clang::DeclarationName::CXXUsingDirective) nameless.push_back(decl);
    }
    for (clang::Decl* decl : nameless) unit->removeDecl(decl);
  }

  clang::Sema& sema_;
};

}  // namespace

void install_parser_guards(clang::Sema& sema, std::function<bool()> stop_requested) {
  clang::Preprocessor& pp = sema.getPreprocessor();
  auto brackets = std::make_unique<Bracket_guard>(pp, std::move(stop_requested));
  Bracket_guard* const raw = brackets.get();
  sema.TemplateInstCallbacks.push_back(std::make_unique<Instantiation_watch>(raw->stop()));
  pp.setTokenWatcher([raw](const clang::Token& token) { raw->saw(token); });
  pp.addPPCallbacks(std::move(brackets));
  // Sema keeps its external sources by reference count.
  sema.addExternalSource(new Cleanup_guard{sema});
}

}  // namespace velk_repl

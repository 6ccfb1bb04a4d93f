#include "clang_fixes/value_printing.hpp"

#include "input/type_names.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/Expr.h>
#include <clang/AST/ExprCXX.h>
#include <clang/AST/QualTypeNames.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Lex/Lexer.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Lex/Token.h>
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Sema.h>

namespace velk_repl {

namespace {

constexpr const char* printer_name = "__velk_repl_print_value";

// The printer's identifier, made by clang's own code: the identifier
// table's get() is inline, and in a sanitizer build of velk-repl its
// allocator would poison memory that clang, built without, then writes.
clang::IdentifierInfo* printer_identifier(clang::CompilerInstance& compiler) {
  const std::string_view name{printer_name};
  clang::Token token;
  token.startToken();
  token.setKind(clang::tok::raw_identifier);
  token.setRawIdentifierData(name.data());
  token.setLength(static_cast<unsigned>(name.size()));
  return compiler.getPreprocessor().LookUpIdentifierInfo(token);
}

// True when a type's name names a reserved identifier, one that starts with
// "__": __gnu_cxx::__alloc_traits<...>::value_type, decltype(__cont.size()).
bool names_internals(std::string_view type) noexcept {
  for (std::size_t at = type.find("__"); at != std::string_view::npos; at = type.find("__", at + 2)) {
    const char before = at == 0 ? ' ' : type[at - 1];
    const bool in_word = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                         (before >= '0' && before <= '9') || before == '_';
    if (!in_word) return true;
  }
  return false;
}

// The type without the sugar that says how it was deduced or spelt
// (auto, "std::" written before a name), down to the name the
// user would write: clang's fully qualified name of a type still spelt
// with its qualifier adds the qualifier again (std::std::string).
clang::QualType as_named(clang::QualType type) {
  clang::Qualifiers qualifiers;
  for (;;) {
    qualifiers.addQualifiers(type.getLocalQualifiers());
    const clang::Type* const t = type.getTypePtr();
    if (const auto* deduced = llvm::dyn_cast<clang::DeducedType>(t); deduced != nullptr && deduced->isDeduced()) {
      type = deduced->getDeducedType();
    } else if (const auto* elaborated = llvm::dyn_cast<clang::ElaboratedType>(t)) {
      type = elaborated->getNamedType();
    } else if (const auto* paren = llvm::dyn_cast<clang::ParenType>(t)) {
      type = paren->getInnerType();
    } else {
      return clang::QualType{t, qualifiers.getFastQualifiers()}.withCVRQualifiers(qualifiers.getCVRQualifiers());
    }
  }
}

class Printer final : public clang::ASTConsumer {
 public:
  Printer(clang::CompilerInstance& compiler, Value_printing& state) : compiler_{compiler}, state_{state} {}

  bool HandleTopLevelDecl(clang::DeclGroupRef group) override {
    if (!state_.wanted) return true;
    for (clang::Decl* decl : group) {
      if (auto* statement = llvm::dyn_cast<clang::TopLevelStmtDecl>(decl)) wrap(*statement);
    }
    return true;
  }

 private:
  // The statement, when it is an expression that ends right before the ';'
  // the loop appended, becomes a call of the printer with the expression.
  void wrap(clang::TopLevelStmtDecl& statement) {
    auto* const value = llvm::dyn_cast_or_null<clang::Expr>(statement.getStmt());
    // An expression with errors has been reported, and has no value to print.
    if (value == nullptr || value->containsErrors() || value->isTypeDependent() || value->getType()->isVoidType() ||
        value->getType()->isPlaceholderType() || !ends_the_input(*value)) {
      return;
    }
    clang::Sema& sema = compiler_.getSema();
    clang::ASTContext& context = compiler_.getASTContext();
    clang::LookupResult found{sema, printer_identifier(compiler_), clang::SourceLocation{},
                              clang::Sema::LookupOrdinaryName};
    sema.LookupQualifiedName(found, context.getTranslationUnitDecl());
    if (found.empty()) return;
    const clang::CXXScopeSpec scope;
    const clang::ExprResult printer = sema.BuildDeclarationNameExpr(scope, found, /*NeedsADL=*/false);
    if (printer.isInvalid()) return;

    // The type as the user would name it: as written (std::string, not
    // std::basic_string<...>), unless that names the standard library's
    // inner workings (__gnu_cxx::__alloc_traits<...>::value_type), which the
    // type itself (int) says better.
    std::string type =
        clang::TypeName::getFullyQualifiedName(as_named(value->getType()), context, context.getPrintingPolicy());
    if (names_internals(type)) {
      type = clang::TypeName::getFullyQualifiedName(value->getType().getCanonicalType(), context,
                                                    context.getPrintingPolicy());
    }
    type = with_standard_aliases(type);
    const clang::QualType text_type =
        context.getConstantArrayType(context.CharTy.withConst(), llvm::APInt{32, type.size() + 1}, nullptr,
                                     clang::ArraySizeModifier::Normal, 0);
    clang::Expr* const type_text = clang::StringLiteral::Create(
        context, type, clang::StringLiteralKind::Ordinary, false, text_type, value->getBeginLoc());
    // The expression's temporaries live on until it is printed: its own
    // end of full expression becomes the call's ("std::vector<int>{5}.front()"
    // refers into a vector that would be gone otherwise).
    clang::Expr* argument = value;
    std::optional<bool> cleanups_have_side_effects;
    if (auto* const with = llvm::dyn_cast<clang::ExprWithCleanups>(value); with != nullptr && with->getNumObjects() == 0) {
      argument = with->getSubExpr();
      cleanups_have_side_effects = with->cleanupsHaveSideEffects();
    }
    clang::Expr* arguments[] = {type_text, argument};
    const clang::ExprResult call =
        sema.ActOnCallExpr(nullptr, printer.get(), value->getBeginLoc(), arguments, value->getEndLoc());
    if (call.isInvalid()) return;
    if (cleanups_have_side_effects) sema.Cleanup.setExprNeedsCleanups(*cleanups_have_side_effects);
    const clang::ExprResult full = sema.ActOnFinishFullExpr(call.get(), /*DiscardedValue=*/true);
    if (full.isInvalid()) return;
    statement.setStmt(full.get());
    state_.printed = value->getSourceRange();
  }

  // True when the next token after the expression is the ';' the loop
  // appended: the last but one character of the input's buffer (clang adds
  // a line break).
  bool ends_the_input(const clang::Expr& value) const {
    const clang::SourceManager& sources = compiler_.getSourceManager();
    // The end of the macro's arguments when the expression ends inside one:
    // TWICE(21).
    const clang::SourceLocation end = sources.getExpansionRange(value.getEndLoc()).getEnd();
    const std::optional<clang::Token> next = clang::Lexer::findNextToken(end, sources, compiler_.getLangOpts());
    if (!next || next->isNot(clang::tok::semi)) return false;
    const auto [file, offset] = sources.getDecomposedLoc(next->getLocation());
    return offset + 2 == sources.getBufferData(file).size();
  }

  clang::CompilerInstance& compiler_;
  Value_printing& state_;
};

}  // namespace

bool value_printer_declared(clang::CompilerInstance& compiler) {
  clang::Sema& sema = compiler.getSema();
  clang::LookupResult found{sema, printer_identifier(compiler), clang::SourceLocation{},
                            clang::Sema::LookupOrdinaryName};
  sema.LookupQualifiedName(found, compiler.getASTContext().getTranslationUnitDecl());
  return !found.empty();
}

std::unique_ptr<clang::ASTConsumer> make_value_printing_consumer(clang::CompilerInstance& compiler,
                                                              Value_printing& state) {
  return std::make_unique<Printer>(compiler, state);
}

}  // namespace velk_repl

#include "value_printing.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/Expr.h>
#include <clang/AST/QualTypeNames.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/FrontendPluginRegistry.h>
#include <clang/Lex/Lexer.h>
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Sema.h>

namespace velk_repl {

namespace {

bool wanted_for_next_input = false;
std::optional<clang::SourceRange> printed;

constexpr const char* printer_name = "__velk_repl_print_value";

class Printer final : public clang::ASTConsumer {
 public:
  explicit Printer(clang::CompilerInstance& compiler) : compiler_{compiler} {}

  bool HandleTopLevelDecl(clang::DeclGroupRef group) override {
    if (!wanted_for_next_input) return true;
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
    if (value == nullptr || value->isTypeDependent() || value->getType()->isVoidType() ||
        value->getType()->isPlaceholderType() || !ends_the_input(*value)) {
      return;
    }
    clang::Sema& sema = compiler_.getSema();
    clang::ASTContext& context = compiler_.getASTContext();
    clang::LookupResult found{sema, &context.Idents.get(printer_name), clang::SourceLocation{},
                              clang::Sema::LookupOrdinaryName};
    sema.LookupQualifiedName(found, context.getTranslationUnitDecl());
    if (found.empty()) return;
    const clang::CXXScopeSpec scope;
    const clang::ExprResult printer = sema.BuildDeclarationNameExpr(scope, found, /*NeedsADL=*/false);
    if (printer.isInvalid()) return;

    const std::string type =
        clang::TypeName::getFullyQualifiedName(value->getType(), context, context.getPrintingPolicy());
    const clang::QualType text_type =
        context.getConstantArrayType(context.CharTy.withConst(), llvm::APInt{32, type.size() + 1}, nullptr,
                                     clang::ArraySizeModifier::Normal, 0);
    clang::Expr* const type_text = clang::StringLiteral::Create(
        context, type, clang::StringLiteralKind::Ordinary, false, text_type, value->getBeginLoc());
    clang::Expr* arguments[] = {type_text, value};
    const clang::ExprResult call =
        sema.ActOnCallExpr(nullptr, printer.get(), value->getBeginLoc(), arguments, value->getEndLoc());
    if (call.isInvalid()) return;
    const clang::ExprResult full = sema.ActOnFinishFullExpr(call.get(), /*DiscardedValue=*/true);
    if (full.isInvalid()) return;
    statement.setStmt(full.get());
    printed = value->getSourceRange();
  }

  // True when the next token after the expression is the ';' the loop
  // appended: the last but one character of the input's buffer (clang adds
  // a line break).
  bool ends_the_input(const clang::Expr& value) const {
    const clang::SourceManager& sources = compiler_.getSourceManager();
    const clang::SourceLocation end = sources.getExpansionLoc(value.getEndLoc());
    const std::optional<clang::Token> next = clang::Lexer::findNextToken(end, sources, compiler_.getLangOpts());
    if (!next || next->isNot(clang::tok::semi)) return false;
    const auto [file, offset] = sources.getDecomposedLoc(next->getLocation());
    return offset + 2 == sources.getBufferData(file).size();
  }

  clang::CompilerInstance& compiler_;
};

class Plugin final : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& compiler, llvm::StringRef) override {
    return std::make_unique<Printer>(compiler);
  }
  bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>&) override { return true; }
  ActionType getActionType() override { return AddBeforeMainAction; }
};

const clang::FrontendPluginRegistry::Add<Plugin> registered{"velk-repl-value-printing",
                                                             "prints the value of an input's last expression"};

}  // namespace

void print_value_of_next_input(bool wanted) noexcept {
  wanted_for_next_input = wanted;
  if (wanted) printed.reset();
}

std::optional<clang::SourceRange> printed_value() noexcept { return printed; }

const std::string_view value_printer_script = R"script(#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
namespace velk {
class Span;
class Timestamp;
}
namespace velk_repl_values {
template <class T> struct optional_of { using type = void; };
template <class T> struct optional_of<std::optional<T>> { using type = T; };
template <class T> constexpr bool is_velk = std::is_same_v<T, velk::Span> || std::is_same_v<T, velk::Timestamp>;
template <class T> constexpr bool is_character = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
inline void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
inline void put_quoted(std::string_view text, char quote) {
  std::putchar(quote);
  for (const char c : text) {
    if (c == quote || c == '\\') { std::putchar('\\'); std::putchar(c); }
    else if (c == '\n') put("\\n");
    else if (c == '\t') put("\\t");
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::printf("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    else std::putchar(c);
  }
  std::putchar(quote);
}
template <class T> void put_value(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (is_velk<U>) {
    put(to_string(value));
  } else if constexpr (!std::is_void_v<typename optional_of<U>::type>) {
    if (value) put_value(*value);
    else put(is_velk<typename optional_of<U>::type> ? "none" : "std::nullopt");
  } else if constexpr (std::is_same_v<U, bool>) {
    put(value ? "true" : "false");
  } else if constexpr (std::is_same_v<U, char>) {
    put_quoted(std::string_view{&value, 1}, '\'');
  } else if constexpr (is_character<U>) {
    std::printf("%lu", static_cast<unsigned long>(value));
  } else if constexpr (std::is_integral_v<U>) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    put(std::string_view{text, static_cast<std::size_t>(r.ptr - text)});
  } else if constexpr (std::is_floating_point_v<U>) {
    char text[128];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    put(std::string_view{text, static_cast<std::size_t>(r.ptr - text)});
  } else if constexpr (std::is_enum_v<U>) {
    put_value(static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_null_pointer_v<U>) {
    put("nullptr");
  } else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>) {
    if (value == nullptr) put("nullptr");
    else put_quoted(value, '"');
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    put_quoted(static_cast<std::string_view>(value), '"');
  } else if constexpr (std::is_pointer_v<U> || std::is_member_pointer_v<U>) {
    if constexpr (std::is_pointer_v<U>) std::printf("%p", (const void*)value);
    else put(value == nullptr ? "nullptr" : "(member pointer)");
  } else {
    std::printf("@%p", (const void*)__builtin_addressof(value));
  }
}
}  // namespace velk_repl_values
template <class T> void __velk_repl_print_value(const char* type, T&& value) {
  std::printf("(%s) ", type);
  velk_repl_values::put_value(value);
  std::putchar('\n');
}
)script";

}  // namespace velk_repl

#include "clang_fixes/value_printing.hpp"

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
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Sema.h>

namespace velk_repl {

namespace {

constexpr const char* printer_name = "__velk_repl_print_value";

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
    clang::LookupResult found{sema, &context.Idents.get(printer_name), clang::SourceLocation{},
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
        clang::TypeName::getFullyQualifiedName(value->getType(), context, context.getPrintingPolicy());
    if (names_internals(type)) {
      type = clang::TypeName::getFullyQualifiedName(value->getType().getCanonicalType(), context,
                                                    context.getPrintingPolicy());
    }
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

std::unique_ptr<clang::ASTConsumer> make_value_printing_consumer(clang::CompilerInstance& compiler,
                                                              Value_printing& state) {
  return std::make_unique<Printer>(compiler, state);
}

const std::string_view value_printer_script = R"script(#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
namespace __velk_repl_values {
template <class T> struct optional_of { using type = void; };
template <class T> struct optional_of<std::optional<T>> { using type = T; };
template <class T> constexpr bool is_character = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
// Containers show their first elements only.
constexpr int shown_elements = 10;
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
template <class N> void put_number(N n) {
  char text[128];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
  put(std::string_view{text, static_cast<std::size_t>(r.ptr - text)});
}
// The type's name as the compiler spells it, for what has no printer: what
// follows "T = " in this function's own name.  Read by hand, with nothing
// of the standard library's that a precompiled header may have instantiated
// without code for the session.
template <class T> std::string_view type_name() {
  const char* const f = __PRETTY_FUNCTION__;
  const char* start = f;
  while (*start != '\0' && !(start[0] == 'T' && start[1] == ' ' && start[2] == '=' && start[3] == ' ')) ++start;
  if (*start == '\0') return "?";
  start += 4;
  const char* end = start;
  while (*end != '\0' && *end != ';' && *end != ']') ++end;
  return std::string_view{start, static_cast<std::size_t>(end - start)};
}
template <class P> constexpr std::string_view unit_of() {
  if constexpr (P::num == 1 && P::den == 1000000000) return "ns";
  else if constexpr (P::num == 1 && P::den == 1000000) return "\u00b5s";
  else if constexpr (P::num == 1 && P::den == 1000) return "ms";
  else if constexpr (P::num == 1 && P::den == 1) return "s";
  else if constexpr (P::num == 60 && P::den == 1) return "min";
  else if constexpr (P::num == 3600 && P::den == 1) return "h";
  else if constexpr (P::num == 86400 && P::den == 1) return "d";
  else return "";
}
template <class D> void put_duration(const D& d) {
  using P = typename D::period;
  put_number(d.count());
  if constexpr (!unit_of<P>().empty()) {
    put(unit_of<P>());
  } else {
    std::putchar('[');
    put_number(static_cast<long long>(P::num));
    if constexpr (P::den != 1) { std::putchar('/'); put_number(static_cast<long long>(P::den)); }
    put("]s");
  }
}
constexpr bool power_of_ten(long long n) { while (n > 1 && n % 10 == 0) n /= 10; return n == 1; }
// A system clock's time point as a UTC date and time: 2024-05-01 12:00:00.5
template <class D> bool put_date(const D& since_epoch) {
  using P = typename D::period;
  if constexpr (!std::is_integral_v<typename D::rep> || !(P::den == 1 || (P::num == 1 && power_of_ten(P::den)))) {
    return false;
  } else {
    const long long count = static_cast<long long>(since_epoch.count());
    long long seconds = P::den == 1 ? count * static_cast<long long>(P::num) : count / static_cast<long long>(P::den);
    long long fraction = P::den == 1 ? 0 : count % static_cast<long long>(P::den);
    if (fraction < 0) { fraction += static_cast<long long>(P::den); --seconds; }
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) { rest += 86400; --days; }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153, day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    std::printf("%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
    if constexpr (P::den != 1) {
      int digits = 0;
      for (long long d = static_cast<long long>(P::den); d > 1; d /= 10) ++digits;
      std::printf(".%0*lld", digits, fraction);
    }
    put(" UTC");
    return true;
  }
}
template <class T> void put_value(const T& value);
template <class T, std::size_t... I> void put_elements(const T& value, std::index_sequence<I...>) {
  std::putchar('{');
  ((put(I == 0 ? "" : ", "), put_value(get<I>(value))), ...);
  std::putchar('}');
}
template <class T> void put_value(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, velk::Span> || std::is_same_v<U, velk::Timestamp>) {
    put(to_string(value));
  } else if constexpr (std::is_same_v<U, velk::Parse_result>) {
    if (value.span) {
      put_value(*value.span);
    } else {
      put("refused at byte ");
      put_number(value.offset);
      put(": ");
      // velk::reason itself: with a precompiled header, clang 19 leaves out
      // what Parse_result::reason() calls.
      put(reason(value.error));
    }
  } else if constexpr (std::is_same_v<U, velk::Deadline>) {
    // Against the clock where velk_top's script gives the way (the span
    // left); else the timestamp it passes at.
    if (value.is_never()) {
      put("never");
    } else if constexpr (requires { __velk_repl_deadline_text(value); }) {
      put(__velk_repl_deadline_text(value));
    } else {
      put("at ");
      put_value(value.at());
    }
  } else if constexpr (std::is_same_v<U, velk::Summary> || std::is_same_v<U, velk::Histogram>) {
    // The library's own line: count, min, percentiles, max, mean, sd.
    put(to_string(value));
  } else if constexpr (std::is_same_v<U, velk_clock::Counter>) {
    put("started ");
    put_value(count(value));
    put(" ago");
  } else if constexpr (!std::is_void_v<typename optional_of<U>::type>) {
    if (value) put_value(*value);
    else put("none");
  } else if constexpr (std::is_same_v<U, bool>) {
    put(value ? "true" : "false");
  } else if constexpr (std::is_same_v<U, char>) {
    put_quoted(std::string_view{&value, 1}, '\'');
  } else if constexpr (is_character<U>) {
    std::printf("%lu", static_cast<unsigned long>(value));
  } else if constexpr (std::is_arithmetic_v<U>) {
    put_number(value);
  } else if constexpr (std::is_enum_v<U> && requires { std::string_view{reason(value)}; }) {
    const std::string_view why{reason(value)};
    put(why.empty() ? std::string_view{"none"} : why);
  } else if constexpr (std::is_enum_v<U>) {
    put_value(static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_null_pointer_v<U>) {
    put("nullptr");
  } else if constexpr (std::is_pointer_v<U> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>) {
    if (value == nullptr) put("nullptr");
    else put_quoted(value, '"');
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    put_quoted(static_cast<std::string_view>(value), '"');
  } else if constexpr (std::is_pointer_v<U>) {
    if (value == nullptr) put("nullptr");
    else std::printf("%p", (const void*)value);
  } else if constexpr (std::is_member_pointer_v<U>) {
    put(value == nullptr ? "nullptr" : "(member pointer)");
  } else if constexpr (requires { typename U::rep; typename U::period; value.count(); U::period::num; }) {
    put_duration(value);
  } else if constexpr (requires { typename U::clock; value.time_since_epoch(); }) {
    if constexpr (requires { U::clock::to_time_t(value); }) {
      if (put_date(value.time_since_epoch())) return;
    }
    put_value(value.time_since_epoch());
    put(" since the clock's epoch");
  } else if constexpr (std::is_array_v<U> || requires { value.begin(); value.end(); }) {
    std::putchar('{');
    int shown = 0;
    for (const auto& element : value) {
      if (shown > 0) put(", ");
      if (shown == shown_elements) { put("..."); break; }
      put_value(element);
      ++shown;
    }
    std::putchar('}');
  } else if constexpr (requires { std::tuple_size<U>::value; }) {
    put_elements(value, std::make_index_sequence<std::tuple_size<U>::value>{});
  } else if constexpr (requires { value.what(); std::string_view{value.what()}; }) {
    put(type_name<U>());
    put(": ");
    put_quoted(value.what(), '"');
  } else {
    std::putchar('<');
    put(type_name<U>());
    std::printf(" at %p>", (const void*)__builtin_addressof(value));
  }
}
}  // namespace __velk_repl_values
template <class T> void __velk_repl_print_value(const char* type, T&& value) {
  std::printf("(%s) ", type);
  __velk_repl_values::put_value(value);
  std::putchar('\n');
}
)script";

const std::string_view known_declarations = R"script(namespace velk {
class Span;
class Timestamp;
class Deadline;
struct Parse_result;
struct Summary;
class Histogram;
}
namespace velk_clock {
class Counter;
}
)script";

}  // namespace velk_repl

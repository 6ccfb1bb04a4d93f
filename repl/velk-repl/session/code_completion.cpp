#include "session/code_completion.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clang/AST/ASTContext.h>
#include <clang/AST/DeclCXX.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Interpreter/Interpreter.h>
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Sema.h>
#include <llvm/Support/Error.h>

namespace velk_repl {

namespace {

// Long enough for a first lookup in the standard library's namespace, which
// loads much of a precompiled header; short enough not to leave the user
// waiting on a completer gone astray.
constexpr std::chrono::seconds time_limit{5};

// The words of C++20 that may start what is typed at the prompt.
constexpr std::string_view keywords[] = {
    "alignas",   "alignof",      "auto",      "bool",          "break",     "case",         "catch",
    "char",      "char16_t",     "char32_t",  "char8_t",       "class",     "co_await",     "co_return",
    "co_yield",  "concept",      "const",     "const_cast",    "consteval", "constexpr",    "constinit",
    "continue",  "decltype",     "default",   "delete",        "do",        "double",       "dynamic_cast",
    "else",      "enum",         "explicit",  "extern",        "false",     "float",        "for",
    "friend",    "goto",         "if",        "inline",        "int",       "long",         "mutable",
    "namespace", "new",          "noexcept",  "nullptr",       "operator",  "private",      "protected",
    "public",    "reinterpret_cast", "requires", "return",     "short",     "signed",       "sizeof",
    "static",    "static_assert", "static_cast", "struct",     "switch",    "template",     "this",
    "thread_local", "throw",     "true",      "try",           "typedef",   "typeid",       "typename",
    "union",     "unsigned",     "using",     "virtual",       "void",      "volatile",     "wchar_t",
    "while",
};

// What the loop declares for itself, and the standard library's names
// reserved to it, are no user's business unless typed.
bool wanted(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  if (prefix.starts_with('_')) return true;
  return !name.starts_with("__") && !(name.size() > 1 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z');
}

class Names final : public clang::VisibleDeclConsumer {
 public:
  Names(std::string_view prefix, bool public_only) : prefix_{prefix}, public_only_{public_only} {}

  void FoundDecl(clang::NamedDecl* found, clang::NamedDecl* hiding, clang::DeclContext*, bool) override {
    if (hiding != nullptr || found == nullptr || !found->getDeclName().isIdentifier()) return;
    if (public_only_ && (found->getAccess() == clang::AS_private || found->getAccess() == clang::AS_protected)) {
      return;
    }
    if (const auto* record = llvm::dyn_cast<clang::CXXRecordDecl>(found); record && record->isInjectedClassName()) {
      return;
    }
    const std::string name = found->getName().str();
    if (wanted(name, prefix_)) names.insert(name);
  }

  std::set<std::string> names;

 private:
  std::string_view prefix_;
  bool public_only_;
};

// The namespace, class or enumeration that `qualifier` ("a::b", "" for the
// global namespace) names; null when it names none.
clang::DeclContext* scope_named(clang::Sema& sema, std::string_view qualifier) {
  clang::ASTContext& context = sema.getASTContext();
  clang::DeclContext* scope = context.getTranslationUnitDecl();
  while (!qualifier.empty()) {
    const std::size_t end = std::min(qualifier.find("::"), qualifier.size());
    const std::string_view part = qualifier.substr(0, end);
    qualifier.remove_prefix(std::min(end + 2, qualifier.size()));
    clang::LookupResult found{sema, &context.Idents.get(llvm::StringRef{part.data(), part.size()}),
                              clang::SourceLocation{}, clang::Sema::LookupNestedNameSpecifierName};
    sema.LookupQualifiedName(found, scope);
    if (found.empty() || found.isAmbiguous()) return nullptr;
    clang::NamedDecl* decl = found.getRepresentativeDecl()->getUnderlyingDecl();
    if (auto* alias = llvm::dyn_cast<clang::NamespaceAliasDecl>(decl)) decl = alias->getNamespace();
    if (auto* space = llvm::dyn_cast<clang::NamespaceDecl>(decl)) {
      scope = space;
      continue;
    }
    auto* type = llvm::dyn_cast<clang::TypeDecl>(decl);
    if (type == nullptr) return nullptr;
    const clang::QualType named = context.getTypeDeclType(type).getCanonicalType();
    if (const auto* enumeration = named->getAs<clang::EnumType>()) {
      scope = enumeration->getDecl();
    } else if (named->getAsCXXRecordDecl() != nullptr && sema.isCompleteType(clang::SourceLocation{}, named)) {
      scope = named->getAsCXXRecordDecl()->getDefinition();
    } else {
      return nullptr;
    }
  }
  return scope;
}

// The class that the expression `text` is (or points to, through a
// pointer), complete; null when it is none.  The expression is compiled
// into the session: only ever in the copy that is thrown away.
clang::CXXRecordDecl* class_of(clang::Interpreter& session, const std::string& text, bool through_pointer) {
  constexpr std::string_view alias = "__velk_repl_completed";
  const std::string expression = through_pointer ? "*(" + text + ")" : text;
  llvm::Expected<clang::PartialTranslationUnit&> unit =
      session.Parse("using " + std::string{alias} + " = decltype((" + expression + "));");
  if (!unit) {
    llvm::consumeError(unit.takeError());
    return nullptr;
  }
  clang::Sema& sema = session.getCompilerInstance()->getSema();
  clang::ASTContext& context = sema.getASTContext();
  clang::LookupResult found{sema, &context.Idents.get(llvm::StringRef{alias.data(), alias.size()}),
                            clang::SourceLocation{}, clang::Sema::LookupOrdinaryName};
  sema.LookupQualifiedName(found, context.getTranslationUnitDecl());
  const auto* named = found.getAsSingle<clang::TypedefNameDecl>();
  if (named == nullptr) return nullptr;
  const clang::QualType type = named->getUnderlyingType().getNonReferenceType().getCanonicalType();
  clang::CXXRecordDecl* record = type->getAsCXXRecordDecl();
  if (record == nullptr || !sema.isCompleteType(clang::SourceLocation{}, type)) return nullptr;
  return record->getDefinition();
}

std::vector<std::string> names_for(clang::Interpreter& session, const Completion_context& typed) {
  clang::CompilerInstance& compiler = *session.getCompilerInstance();
  // Nothing of the lookup is anyone's concern but its own.
  compiler.getDiagnostics().setClient(new clang::IgnoringDiagConsumer, /*ShouldOwnClient=*/true);
  compiler.getDiagnostics().setSuppressAllDiagnostics(true);
  clang::Sema& sema = compiler.getSema();

  // Outside its class, only what a class makes public.
  Names names{typed.prefix, typed.kind != Completion_context::Kind::top_level};
  switch (typed.kind) {
    case Completion_context::Kind::top_level:
      sema.LookupVisibleDecls(compiler.getASTContext().getTranslationUnitDecl(), clang::Sema::LookupOrdinaryName,
                              names, /*IncludeGlobalScope=*/true);
      for (const std::string_view keyword : keywords) {
        if (keyword.starts_with(typed.prefix)) names.names.emplace(keyword);
      }
      break;
    case Completion_context::Kind::scope:
      if (clang::DeclContext* scope = scope_named(sema, typed.qualifier)) {
        sema.LookupVisibleDecls(scope, clang::Sema::LookupOrdinaryName, names, /*IncludeGlobalScope=*/false);
      }
      break;
    case Completion_context::Kind::member:
      if (clang::CXXRecordDecl* record = class_of(session, typed.qualifier, typed.through_pointer)) {
        sema.LookupVisibleDecls(record, clang::Sema::LookupMemberName, names, /*IncludeGlobalScope=*/false);
      }
      break;
  }
  return {names.names.begin(), names.names.end()};
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What `work` answers when run in a copy of this process, which ends once
// it has answered: nullopt when the copy failed, crashed or ran out of
// time.  The names travel back through a pipe, each ended by a '\0'.
std::optional<std::vector<std::string>> in_a_copy(const std::function<std::vector<std::string>()>& work) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t copy = fork();
  if (copy < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  if (copy == 0) {
    close(ends[0]);
    // Silent, and a crash is the copy's alone: not the session's report.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT}) std::signal(number, SIG_DFL);
    std::string answer;
    for (const std::string& name : work()) {
      answer += name;
      answer += '\0';
    }
    _exit(write_all(ends[1], answer) ? 0 : 1);
  }
  close(ends[1]);
  std::string answer;
  bool in_time = true;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    pollfd readable{ends[0], POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  if (!in_time) kill(copy, SIGKILL);
  int status = 0;
  while (waitpid(copy, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t start = 0; start < answer.size();) {
    const std::size_t end = answer.find('\0', start);
    if (end == std::string::npos) break;
    names.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::vector<Completion> complete_code(clang::Interpreter& session, std::string_view line, std::size_t cursor) {
  const Completion_context typed = completion_context(line, cursor);
  // A word cannot start with a digit, and every name starts with "".
  if (!typed.prefix.empty() && typed.prefix[0] >= '0' && typed.prefix[0] <= '9') return {};
  if (typed.kind == Completion_context::Kind::top_level && typed.prefix.empty()) return {};
  if (typed.kind == Completion_context::Kind::member && typed.qualifier.empty()) return {};
  const std::optional<std::vector<std::string>> names = in_a_copy([&] { return names_for(session, typed); });
  std::vector<Completion> completions;
  if (!names) return completions;
  for (const std::string& name : *names) {
    if (name.starts_with(typed.prefix)) completions.push_back(Completion{name.substr(typed.prefix.size()), name});
  }
  return completions;
}

}  // namespace velk_repl

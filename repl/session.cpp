#include "session.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>

#include <clang/AST/DeclCXX.h>
#include <clang/AST/DeclTemplate.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Sema/Lookup.h>
#include <clang/Sema/Sema.h>
#include <clang/Frontend/FrontendActions.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <clang/Interpreter/CodeCompletion.h>
#include <clang/Interpreter/Interpreter.h>
#include <llvm/Demangle/Demangle.h>
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/TargetSelect.h>

#include "parser_guards.hpp"
#include "precompiled_decls.hpp"
#include "value_printing.hpp"
#include "commands.hpp"
#include "diagnostics.hpp"
#include "input.hpp"

namespace velk_repl {

namespace {

// Scripts may run scripts; one that runs itself must end with a report, not
// with the stack exhausted.
constexpr int max_script_depth = 32;

// Clang's own limit (-fbracket-depth).
constexpr std::size_t max_bracket_depth = 256;

bool ends_with_semicolon(std::string_view text) noexcept {
  const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return last != std::string_view::npos && text[last] == ';';
}

std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = name != nullptr ? name : type->name();
  std::free(name);
  return text;
}

}  // namespace

struct Session::Impl final : Command_target {
  Settings settings;
  Report_stream diagnostics;
  std::unique_ptr<clang::Interpreter> interpreter;
  Diagnostic_printer* printer = nullptr;  // owned by the compiler's diagnostics engine
  // What the engine reported while the current input was being linked.
  std::vector<std::string> link_errors;
  int script_depth = 0;
  bool quit_ = false;
  bool any_failed = false;
  std::vector<std::string> args;  // the compiler's
  bool value_printer_tried = false;
  bool value_printer_compiled = false;
  std::size_t value_printer_units = 0;  // units before the value printer's
  // The interpreter's units of compiled code since the start, and where each
  // input typed at the prompt that compiled any began.
  std::size_t units = 0;
  std::vector<std::size_t> typed_inputs;

  Impl(Settings s, velk::Formatter& errors) : settings{std::move(s)}, diagnostics{errors} {}

  bool run_piece(const Piece& piece, Origin where, velk::Formatter& reports) {
    const bool ok = piece.kind == Piece::Kind::command ? run_command(piece.text, *this, where, reports)
                                                       : run_code(piece, where, reports);
    return noted(ok);
  }

  // Remembers a failure for the session's exit status.
  bool noted(bool ok) noexcept {
    if (!ok) any_failed = true;
    return ok;
  }

  void quit() override { quit_ = true; }

  bool undo(std::size_t count, Origin where, velk::Formatter& reports) override {
    if (count > typed_inputs.size()) {
      report(reports, where,
             "cannot undo " + std::to_string(count) + " input" + (count == 1 ? "" : "s") + ": there " +
                 (typed_inputs.size() == 1 ? "is " : "are ") + std::to_string(typed_inputs.size()));
      return false;
    }
    if (count == 0) return true;
    const std::size_t back_to = typed_inputs[typed_inputs.size() - count];
    if (llvm::Error failed = interpreter->Undo(static_cast<unsigned>(units - back_to))) {
      report(reports, where, "cannot undo: " + llvm::toString(std::move(failed)));
      return false;
    }
    units = back_to;
    typed_inputs.resize(typed_inputs.size() - count);
    // The value printer goes with the input it was compiled for.
    if (value_printer_tried && back_to <= value_printer_units) value_printer_tried = false;
    return true;
  }

  bool run_code(const Piece& piece, Origin where, velk::Formatter& reports) {
    // Only the end of a script can leave a piece open: the loop reads
    // typed input on until it is finished.
    Scanner scanner;
    scanner.read(piece.text);
    if (scanner.open()) {
      report(reports, where, "unfinished input at end of file");
      return false;
    }
    // Clang refuses deeper nesting anyway, but only after its parser has
    // recursed once per bracket, which much deeper nesting overflows.
    if (scanner.deepest() > max_bracket_depth) {
      report(reports, where, "brackets nested more than " + std::to_string(max_bracket_depth) + " deep");
      return false;
    }
    std::string input;
    if (!where.file.empty()) {
      // Diagnostics then name the script's file and line.
      input += "#line " + std::to_string(where.line) + " \"";
      for (const char c : where.file) {
        if (c == '"' || c == '\\') input += '\\';
        input += c;
      }
      input += "\"\n";
    }
    input += piece.text;
    // Every input ends as a statement or a declaration: an expression left
    // without its ';' would take the engine's value-printing path, which
    // clang 19 cannot print with.  The loop prints such a value itself.
    input += "\n;";
    const bool value_wanted = where.file.empty() && !ends_with_semicolon(piece.text) && value_printer_ready(reports);
    print_value_of_next_input(value_wanted);

    const Reporting_to reporting{diagnostics, reports};
    printer->new_input(value_wanted);
    const std::uint64_t diagnosed = diagnostics.tell();
    llvm::Expected<clang::PartialTranslationUnit&> unit = interpreter->Parse(input);
    ++units;  // clang 19 keeps a unit for an input that failed to compile too
    print_value_of_next_input(false);
    printer->release_held(value_wanted ? printed_value() : std::nullopt,
                          interpreter->getCompilerInstance()->getSourceManager(), diagnostics);
    if (!unit) {
      // The diagnostics said why; the engine's own words only when they
      // said nothing.
      std::string why = llvm::toString(unit.takeError());
      if (diagnostics.tell() == diagnosed) report(reports, where, why);
      return false;
    }
    link_errors.clear();
    try {
      if (llvm::Error failed = interpreter->Execute(*unit)) {
        flush_output();
        report_link_failure(std::move(failed), where, reports);
        discard_failed_input();
        return false;
      }
    } catch (const std::exception& e) {
      flush_output();
      report(reports, where, "uncaught exception of type " + current_exception_type() + ": " + e.what());
      return false;
    } catch (...) {
      flush_output();
      report(reports, where, "uncaught exception of type " + current_exception_type());
      return false;
    }
    flush_output();
    return true;
  }

  // Compiles the value printer the first time an input may need it;
  // answers whether it is there.
  bool value_printer_ready(velk::Formatter& reports) {
    if (!value_printer_tried) {
      value_printer_tried = true;
      value_printer_units = units;
      value_printer_compiled = true;
      for (const Piece& piece : split(value_printer_script)) {
        if (!run_piece(piece, Origin{"<velk-repl value printer>", piece.line}, reports)) {
          value_printer_compiled = false;
          break;
        }
      }
    }
    return value_printer_compiled;
  }

  void report_link_failure(llvm::Error failed, Origin where, velk::Formatter& reports) {
    if (link_errors.empty()) {
      report(reports, where, llvm::toString(std::move(failed)));
      return;
    }
    llvm::consumeError(std::move(failed));  // only repeats what the engine reported
    for (const std::string& why : link_errors) report(reports, where, why);
    link_errors.clear();
  }

  void note_link_error(llvm::Error error) {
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
  void discard_failed_input() {
    if (llvm::Error undone = interpreter->Undo()) {
      llvm::consumeError(std::move(undone));
    } else {
      --units;
    }
    llvm::Expected<clang::PartialTranslationUnit&> throwaway = interpreter->Parse(";");
    ++units;
    if (throwaway) {
      llvm::consumeError(interpreter->Execute(*throwaway));
    } else {
      llvm::consumeError(throwaway.takeError());
    }
    link_errors.clear();
  }

  bool load_library(std::string_view name, Origin where, velk::Formatter& reports) override {
    std::string path{name};
    if (!has_directory(name)) {
      if (std::optional<std::string> found = find_file(name, settings.library_dirs)) path = std::move(*found);
    }
    // The library's initialisers run inside dlopen and may call back into
    // the loop (velk_top runs a script): the loop is idle here, so such a
    // call runs at once, reporting where its caller asked.
    const Reporting_to reporting{diagnostics, reports};
    dlerror();
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    flush_output();
    if (handle == nullptr) {
      const char* why = dlerror();
      report(reports, where, std::string{"cannot load library: "} + (why != nullptr ? why : path.c_str()));
      return false;
    }
    return true;
  }

  bool use_file(std::string_view name, Origin where, velk::Formatter& reports) override {
    if (script_depth >= max_script_depth) {
      report(reports, where,
             "cannot run script " + std::string{name} + ": scripts nested more than " +
                 std::to_string(max_script_depth) + " deep");
      return false;
    }
    const std::optional<std::string> path = find_file(name, settings.script_dirs);
    if (!path) {
      std::string why = "cannot find script " + std::string{name};
      if (!has_directory(name)) {
        const char* separator = " (looked in ";
        for (const std::string& dir : settings.script_dirs) {
          why += separator;
          why += dir;
          separator = ", ";
        }
        why += ')';
      }
      report(reports, where, why);
      return false;
    }
    std::ifstream file{*path, std::ios::binary};
    const std::string text = file ? std::string{std::istreambuf_iterator<char>{file}, {}} : std::string{};
    if (!file || file.bad()) {
      report(reports, where, "cannot read script " + *path);
      return false;
    }

    const Reporting_to reporting{diagnostics, reports};
    ++script_depth;
    bool ok = true;
    for (const Piece& piece : split(text)) {
      ok = run_piece(piece, Origin{*path, piece.line}, reports);
      if (!ok || quit_) break;
    }
    --script_depth;
    return ok;
  }
};

namespace {
// The session that velk::loop::use_file runs scripts in.
Session* active_session = nullptr;
}  // namespace

namespace {

void initialize_llvm() {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  llvm::InitializeNativeTargetAsmParser();
}

std::vector<std::string> compiler_args(const Settings& settings) {
  std::vector<std::string> args{"-resource-dir", settings.resource_dir, "-std=c++20"};
  for (const std::string& dir : settings.include_dirs) {
    args.push_back("-I");
    args.push_back(dir);
  }
  return args;
}

// A compiler set up as the interpreter sets up its own.
llvm::Expected<std::unique_ptr<clang::CompilerInstance>> make_compiler(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  clang::IncrementalCompilerBuilder builder;
  builder.SetCompilerArgs(argv);
  return builder.CreateCpp();
}

// True when clang takes the precompiled header with these arguments: it
// refuses one made for other headers than those now installed, for another
// compiler or gone bad.  Tried on a compiler of its own, with nothing to
// compile, as the interpreter does not survive a header it refuses.
bool takes_precompiled_header(const std::vector<std::string>& args) {
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = make_compiler(args);
  if (!compiler) {
    llvm::consumeError(compiler.takeError());
    return false;
  }
  (*compiler)->getDiagnostics().setClient(new clang::IgnoringDiagConsumer, /*ShouldOwnClient=*/true);
  clang::SyntaxOnlyAction action;
  return (*compiler)->ExecuteAction(action) && !(*compiler)->getDiagnostics().hasErrorOccurred();
}

// The interpreter, with the precompiled header when there is one that
// clang takes; otherwise the headers are parsed as they are included.
llvm::Expected<std::unique_ptr<clang::Interpreter>> start_interpreter(const Settings& settings,
                                                                    std::vector<std::string>& args) {
  args = compiler_args(settings);
  if (settings.precompiled_header) {
    std::vector<std::string> with = args;
    with.insert(with.end(), {"-include-pch", *settings.precompiled_header});
    if (takes_precompiled_header(with)) args = std::move(with);
  }
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = make_compiler(args);
  if (!compiler) return compiler.takeError();
  return clang::Interpreter::create(std::move(*compiler));
}

bool is_word_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The record a type is or points to, complete; null for any other.
const clang::CXXRecordDecl* record_of(clang::QualType type, bool through_pointer) {
  type = type.getNonReferenceType();
  if (through_pointer) {
    if (!type->isPointerType()) return nullptr;
    type = type->getPointeeType();
  }
  const clang::CXXRecordDecl* record = type->getAsCXXRecordDecl();
  return record != nullptr && record->hasDefinition() ? record->getDefinition() : nullptr;
}

void add_members(const clang::CXXRecordDecl& record, std::string_view prefix, std::vector<std::string>& names) {
  for (const clang::Decl* decl : record.decls()) {
    const auto* named = llvm::dyn_cast<clang::NamedDecl>(decl);
    if (named == nullptr || !named->getDeclName().isIdentifier() || named->getAccess() == clang::AS_private) continue;
    if (!llvm::isa<clang::FieldDecl>(named) && !llvm::isa<clang::CXXMethodDecl>(named) &&
        !llvm::isa<clang::FunctionTemplateDecl>(named) && !llvm::isa<clang::VarDecl>(named)) {
      continue;
    }
    const std::string name = named->getName().str();
    if (name.starts_with(prefix) && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  for (const clang::CXXBaseSpecifier& base : record.bases()) {
    if (const clang::CXXRecordDecl* inner = record_of(base.getType(), false)) add_members(*inner, prefix, names);
  }
}

// The members starting with `prefix` of what the chain of names before it
// in `text` ("a.b->" in "a.b->pre") stands for, among the session's
// declarations.
std::vector<std::string> members_for(clang::CompilerInstance& compiler, std::string_view text, std::string_view prefix) {
  std::vector<std::string> names;
  text.remove_suffix(std::min(prefix.size(), text.size()));
  // The chain, read backwards: names and the accesses between them.
  std::vector<std::pair<std::string, bool>> chain;  // name, reached through a pointer
  bool through_pointer = false;
  while (true) {
    if (text.ends_with(".")) {
      through_pointer = false;
      text.remove_suffix(1);
    } else if (text.ends_with("->")) {
      through_pointer = true;
      text.remove_suffix(2);
    } else {
      break;
    }
    std::size_t start = text.size();
    while (start > 0 && is_word_char(text[start - 1])) --start;
    if (start == text.size()) return names;
    chain.emplace_back(std::string{text.substr(start)}, through_pointer);
    text.remove_suffix(text.size() - start);
  }
  if (chain.empty()) return names;
  std::reverse(chain.begin(), chain.end());

  clang::Sema& sema = compiler.getSema();
  clang::ASTContext& context = compiler.getASTContext();
  clang::LookupResult found{sema, &context.Idents.get(chain.front().first), clang::SourceLocation{},
                            clang::Sema::LookupOrdinaryName};
  sema.LookupQualifiedName(found, context.getTranslationUnitDecl());
  const auto* value = found.getAsSingle<clang::ValueDecl>();
  if (value == nullptr) return names;
  clang::QualType type = value->getType();
  for (std::size_t i = 1; i <= chain.size(); ++i) {
    const clang::CXXRecordDecl* record = record_of(type, chain[i - 1].second);
    if (record == nullptr) return names;
    if (i == chain.size()) {
      add_members(*record, prefix, names);
      break;
    }
    const clang::FieldDecl* next = nullptr;
    for (const clang::FieldDecl* field : record->fields()) {
      if (field->getName() == chain[i].first) next = field;
    }
    if (next == nullptr) return names;
    type = next->getType();
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool Session::make_precompiled_header(const Settings& settings, const std::string& header, const std::string& output,
                                      velk::Formatter& errors) {
  initialize_llvm();
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> made = make_compiler(compiler_args(settings));
  if (!made) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(made.takeError()));
    return false;
  }
  clang::CompilerInstance& compiler = **made;
  Report_stream stream{errors};
  compiler.getDiagnostics().setClient(new clang::TextDiagnosticPrinter{stream, &compiler.getDiagnosticOpts()},
                                      /*ShouldOwnClient=*/true);
  clang::FrontendOptions& frontend = compiler.getFrontendOpts();
  frontend.Inputs.clear();
  frontend.Inputs.emplace_back(header, clang::InputKind{clang::Language::CXX}.getHeader());
  frontend.OutputFile = output;
  frontend.ProgramAction = clang::frontend::GeneratePCH;
  clang::GeneratePCHAction action;
  const bool made_it = compiler.ExecuteAction(action) && !compiler.getDiagnostics().hasErrorOccurred();
  compiler.getDiagnostics().getClient()->finish();
  return made_it;
}

std::unique_ptr<Session> Session::start(const Settings& settings, velk::Formatter& errors) {
  initialize_llvm();
  auto impl = std::make_unique<Impl>(settings, errors);
  llvm::Expected<std::unique_ptr<clang::Interpreter>> interpreter = start_interpreter(settings, impl->args);
  if (!interpreter) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(interpreter.takeError()));
    return nullptr;
  }
  impl->interpreter = std::move(*interpreter);

  clang::CompilerInstance& ci = *impl->interpreter->getCompilerInstance();
  impl->printer = new Diagnostic_printer{impl->diagnostics, &ci.getDiagnosticOpts()};
  ci.getDiagnostics().setClient(impl->printer, /*ShouldOwnClient=*/true);
  impl->printer->BeginSourceFile(ci.getLangOpts(), &ci.getPreprocessor());
  install_parser_guards(ci.getSema());
  generate_code_for_precompiled_decls(ci);

  llvm::Expected<llvm::orc::LLJIT&> engine = impl->interpreter->getExecutionEngine();
  if (!engine) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(engine.takeError()));
    return nullptr;
  }
  Impl* raw = impl.get();
  engine->getExecutionSession().setErrorReporter([raw](llvm::Error e) { raw->note_link_error(std::move(e)); });

  auto session = std::unique_ptr<Session>{new Session{std::move(impl)}};
  active_session = session.get();
  return session;
}

Session::Session(std::unique_ptr<Impl> impl) noexcept : impl_{std::move(impl)} {}

Session::~Session() {
  if (active_session == this) active_session = nullptr;
}

bool Session::run_typed(std::string_view text, velk::Formatter& reports) {
  const std::size_t before = impl_->units;
  bool ok = true;
  for (const Piece& piece : split(text)) {
    ok = impl_->run_piece(piece, Origin{}, reports);
    if (!ok || impl_->quit_) break;
  }
  // An input that failed compiled nothing of use: %undo counts only those
  // that ran, and takes back what failed after them with them.
  if (ok && impl_->units > before) impl_->typed_inputs.push_back(before);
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

std::vector<std::pair<std::string, std::string>> Session::complete(std::string_view line, std::size_t cursor) {
  // Clang completes with a compiler of its own that looks names up in the
  // session's.
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = make_compiler(impl_->args);
  if (!compiler) {
    llvm::consumeError(compiler.takeError());
    return {};
  }
  (*compiler)->getDiagnostics().setClient(new clang::IgnoringDiagConsumer, /*ShouldOwnClient=*/true);
  llvm::Expected<std::unique_ptr<clang::Interpreter>> completing = clang::Interpreter::create(std::move(*compiler));
  if (!completing) {
    llvm::consumeError(completing.takeError());
    return {};
  }
  cursor = std::min(cursor, line.size());
  std::vector<std::string> results;
  clang::ReplCodeCompleter completer;
  completer.codeComplete((*completing)->getCompilerInstance(), llvm::StringRef{line.data(), line.size()}, 1,
                         static_cast<unsigned>(cursor + 1), impl_->interpreter->getCompilerInstance(), results);
  std::vector<std::pair<std::string, std::string>> completions;
  // Clang 19 completes no member of what the session declared: those are
  // looked up here, for a chain of names (a.b->c).
  if (results.empty()) results = members_for(*impl_->interpreter->getCompilerInstance(), line.substr(0, cursor), completer.Prefix);
  for (std::string& result : results) {
    if (!result.starts_with(completer.Prefix)) continue;
    completions.emplace_back(result.substr(completer.Prefix.size()), std::move(result));
  }
  return completions;
}

}  // namespace velk_repl

#include "session.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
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

#include <clang/Basic/Diagnostic.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <clang/Interpreter/Interpreter.h>
#include <llvm/Demangle/Demangle.h>
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include <velk/loop.hpp>

#include "input.hpp"

namespace velk_repl {

namespace {

// Scripts may run scripts; one that runs itself must end with a report, not
// with the stack exhausted.
constexpr int max_script_depth = 32;

// Where a step came from, for the loop's own messages: a script's file and
// line, or the prompt (no file).
struct Origin {
  std::string_view file;
  std::size_t line = 0;
};

void report(velk::Formatter& reports, Origin where, std::string_view message) {
  if (where.file.empty()) {
    reports.printf("velk-repl: error: %s\n", message);
  } else {
    reports.printf("%s:%Lu: error: %s\n", where.file, std::uint64_t{where.line}, message);
  }
}

// What the code printed reaches the terminal or the pipe before anything
// the loop prints next, and in the order it was printed.
void flush_output() {
  std::cout.flush();
  std::fflush(stdout);
  llvm::outs().flush();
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

  velk::Formatter* retarget(velk::Formatter* target) {
    flush_line();
    return std::exchange(target_, target);
  }

 private:
  void write_impl(const char* data, std::size_t size) override {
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

  std::uint64_t current_pos() const override { return position_; }

  void flush_line() {
    if (line_ != "In file included from <<< inputs >>>:1:\n") target_->write(line_);
    line_.clear();
  }

  velk::Formatter* target_;
  std::string line_;
  std::uint64_t position_ = 0;
};

// Clang prints some diagnostics of a top-level statement twice, once from
// each way it tries to parse the statement; the copy says nothing new.  This
// printer leaves out a diagnostic identical to the one just before it in the
// same input.
class Diagnostic_printer final : public clang::DiagnosticConsumer {
 public:
  Diagnostic_printer(llvm::raw_ostream& os, clang::DiagnosticOptions* options) : printer_{os, options} {}

  // Called before each input.
  void new_input() { last_.reset(); }

  void BeginSourceFile(const clang::LangOptions& options, const clang::Preprocessor* pp) override {
    printer_.BeginSourceFile(options, pp);
  }
  void EndSourceFile() override { printer_.EndSourceFile(); }
  void finish() override { printer_.finish(); }

  void HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) override {
    llvm::SmallString<128> message;
    info.FormatDiagnostic(message);
    const unsigned location = info.hasSourceManager() ? info.getLocation().getRawEncoding() : 0;
    Seen seen{level, location, std::string{message}};
    if (last_ == seen) return;
    last_ = std::move(seen);
    DiagnosticConsumer::HandleDiagnostic(level, info);
    printer_.HandleDiagnostic(level, info);
  }

 private:
  struct Seen {
    clang::DiagnosticsEngine::Level level;
    unsigned location;
    std::string message;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  clang::TextDiagnosticPrinter printer_;
  std::optional<Seen> last_;
};

}  // namespace

struct Session::Impl {
  Settings settings;
  Report_stream diagnostics;
  std::unique_ptr<clang::Interpreter> interpreter;
  Diagnostic_printer* printer = nullptr;  // owned by the compiler's diagnostics engine
  // What the engine reported while the current input was being linked.
  std::vector<std::string> link_errors;
  int script_depth = 0;
  bool quit = false;

  Impl(Settings s, velk::Formatter& errors) : settings{std::move(s)}, diagnostics{errors} {}

  // Sends diagnostics to `reports` for as long as it lives.
  class Reporting_to {
   public:
    Reporting_to(Impl& impl, velk::Formatter& reports) : impl_{impl}, previous_{impl.diagnostics.retarget(&reports)} {}
    ~Reporting_to() { impl_.diagnostics.retarget(previous_); }
    Reporting_to(const Reporting_to&) = delete;
    Reporting_to& operator=(const Reporting_to&) = delete;

   private:
    Impl& impl_;
    velk::Formatter* previous_;
  };

  bool run_piece(const Piece& piece, Origin where, velk::Formatter& reports) {
    if (piece.kind == Piece::Kind::command) return run_command(parse_command(piece.text), where, reports);
    return run_code(piece, where, reports);
  }

  bool run_command(Command command, Origin where, velk::Formatter& reports) {
    const auto takes_no_argument = [&] {
      if (command.argument.empty()) return true;
      report(reports, where, "%" + std::string{command.name} + " takes no argument");
      return false;
    };
    if (command.name == "lib") {
      if (command.argument.empty()) {
        report(reports, where, "%lib needs the name or path of a shared library");
        return false;
      }
      return load_library(command.argument, where, reports);
    }
    if (command.name == "use") {
      if (command.argument.empty()) {
        report(reports, where, "%use needs the name or path of a script file");
        return false;
      }
      return use_file(command.argument, where, reports);
    }
    if (command.name == "quit") {
      if (!takes_no_argument()) return false;
      quit = true;
      return true;
    }
    if (command.name == "help") {
      if (!takes_no_argument()) return false;
      std::cout << "%lib LIBRARY  load a shared library (a bare name is looked for in the -L\n"
                   "              directories, velk's library directory, then the system's)\n"
                   "%use FILE     run a script file (a bare name is looked for in the current\n"
                   "              directory, the -I directories, then velk's script directory)\n"
                   "%help         list the commands\n"
                   "%quit         end the session\n"
                   "Other lines are C++, run as they are read; a line that ends with a backslash\n"
                   "continues on the next.\n";
      flush_output();
      return true;
    }
    report(reports, where, "unknown command %" + std::string{command.name} + " (%help lists the commands)");
    return false;
  }

  bool run_code(const Piece& piece, Origin where, velk::Formatter& reports) {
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
    // without its ';' would take the engine's value-printing path.
    input += "\n;";

    const Reporting_to reporting{*this, reports};
    printer->new_input();
    const std::uint64_t diagnosed = diagnostics.tell();
    llvm::Expected<clang::PartialTranslationUnit&> unit = interpreter->Parse(input);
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
    llvm::consumeError(interpreter->Undo());
    llvm::Expected<clang::PartialTranslationUnit&> throwaway = interpreter->Parse(";");
    if (throwaway) {
      llvm::consumeError(interpreter->Execute(*throwaway));
    } else {
      llvm::consumeError(throwaway.takeError());
    }
    link_errors.clear();
  }

  bool load_library(std::string_view name, Origin where, velk::Formatter& reports) {
    std::string path{name};
    if (!has_directory(name)) {
      if (std::optional<std::string> found = find_file(name, settings.library_dirs)) path = std::move(*found);
    }
    // The library's initialisers run inside dlopen and may call back into
    // the loop (velk_top runs a script): the loop is idle here, so such a
    // call runs at once, reporting where its caller asked.
    const Reporting_to reporting{*this, reports};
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

  bool use_file(std::string_view name, Origin where, velk::Formatter& reports) {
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

    const Reporting_to reporting{*this, reports};
    ++script_depth;
    bool ok = true;
    for (const Piece& piece : split(text)) {
      ok = run_piece(piece, Origin{*path, piece.line}, reports);
      if (!ok || quit) break;
    }
    --script_depth;
    return ok;
  }
};

namespace {
// The session that velk::loop::use_file runs scripts in.
Session::Impl* active = nullptr;
}  // namespace

std::unique_ptr<Session> Session::start(const Settings& settings, velk::Formatter& errors) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  llvm::InitializeNativeTargetAsmParser();

  std::vector<std::string> args{"-resource-dir", settings.resource_dir, "-std=c++20"};
  for (const std::string& dir : settings.include_dirs) {
    args.push_back("-I");
    args.push_back(dir);
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  auto impl = std::make_unique<Impl>(settings, errors);
  clang::IncrementalCompilerBuilder builder;
  builder.SetCompilerArgs(argv);
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = builder.CreateCpp();
  if (!compiler) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(compiler.takeError()));
    return nullptr;
  }
  llvm::Expected<std::unique_ptr<clang::Interpreter>> interpreter = clang::Interpreter::create(std::move(*compiler));
  if (!interpreter) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(interpreter.takeError()));
    return nullptr;
  }
  impl->interpreter = std::move(*interpreter);

  clang::CompilerInstance& ci = *impl->interpreter->getCompilerInstance();
  impl->printer = new Diagnostic_printer{impl->diagnostics, &ci.getDiagnosticOpts()};
  ci.getDiagnostics().setClient(impl->printer, /*ShouldOwnClient=*/true);
  impl->printer->BeginSourceFile(ci.getLangOpts(), &ci.getPreprocessor());

  llvm::Expected<llvm::orc::LLJIT&> engine = impl->interpreter->getExecutionEngine();
  if (!engine) {
    report(errors, {}, "cannot start the compiler: " + llvm::toString(engine.takeError()));
    return nullptr;
  }
  Impl* raw = impl.get();
  engine->getExecutionSession().setErrorReporter([raw](llvm::Error e) { raw->note_link_error(std::move(e)); });

  active = raw;
  return std::unique_ptr<Session>{new Session{std::move(impl)}};
}

Session::Session(std::unique_ptr<Impl> impl) noexcept : impl_{std::move(impl)} {}

Session::~Session() {
  if (active == impl_.get()) active = nullptr;
}

bool Session::run_typed(std::string_view text, velk::Formatter& reports) {
  for (const Piece& piece : split(text)) {
    if (!impl_->run_piece(piece, Origin{}, reports)) return false;
    if (impl_->quit) break;
  }
  return true;
}

bool Session::load_library(std::string_view name, velk::Formatter& reports) {
  return impl_->load_library(name, Origin{}, reports);
}

bool Session::use_file(std::string_view name, velk::Formatter& reports) {
  return impl_->use_file(name, Origin{}, reports);
}

bool Session::quitting() const noexcept { return impl_->quit; }

}  // namespace velk_repl

bool velk::loop::use_file(Formatter& reports, std::string_view name) noexcept {
  try {
    if (velk_repl::active == nullptr) {
      reports.write("velk-repl: error: no session to run a script in\n");
      return false;
    }
    return velk_repl::active->use_file(name, velk_repl::Origin{}, reports);
  } catch (const std::exception& e) {
    reports.printf("velk-repl: error: cannot run script %s: %s\n", name, std::string_view{e.what()});
    return false;
  }
}

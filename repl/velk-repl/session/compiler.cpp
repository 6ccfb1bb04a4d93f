#include "session/compiler.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include <clang/AST/ASTConsumer.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/FrontendActions.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/TargetSelect.h>

#include "session/diagnostics.hpp"

namespace velk_repl {

void initialize_llvm() {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  llvm::InitializeNativeTargetAsmParser();
}

std::vector<std::string> compiler_args(const Settings& settings) {
  // assert() at the top level, as a session writes it, names the function
  // it is in with __PRETTY_FUNCTION__: no warning that there is none.
  std::vector<std::string> args{"-resource-dir", settings.resource_dir, "-std=c++20",
                                "-Wno-predefined-identifier-outside-function"};
  for (const std::string& dir : settings.include_dirs) {
    args.push_back("-I");
    args.push_back(dir);
  }
  return args;
}

namespace {

// A compiler set up as the interpreter sets up its own.
llvm::Expected<std::unique_ptr<clang::CompilerInstance>> make_compiler(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  clang::IncrementalCompilerBuilder builder;
  builder.SetCompilerArgs(argv);
  return builder.CreateCpp();
}

// Loads the precompiled header, as every action does before it starts, and
// does nothing else: compiling even an empty input would instantiate what
// the header left pending, which is the session's work, not the check's.
class Load_only final : public clang::ASTFrontendAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance&, llvm::StringRef) override {
    return std::make_unique<clang::ASTConsumer>();
  }
  void ExecuteAction() override {}
};

// True when clang takes the precompiled header with these arguments: it
// refuses one made from other headers than those now installed (it checks
// their sizes and times), for another compiler or gone bad.  Tried on a
// compiler of its own, as the interpreter does not survive a header it
// refuses.
bool takes_precompiled_header(const std::vector<std::string>& args) {
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = make_compiler(args);
  if (!compiler) {
    llvm::consumeError(compiler.takeError());
    return false;
  }
  (*compiler)->getDiagnostics().setClient(new clang::IgnoringDiagConsumer, /*ShouldOwnClient=*/true);
  Load_only action;
  return (*compiler)->ExecuteAction(action) && !(*compiler)->getDiagnostics().hasErrorOccurred();
}

// The arguments with -include-pch for the first precompiled header that
// clang takes; when none is, one is made into the cache first.
std::vector<std::string> with_precompiled_header(const std::vector<std::string>& args, const Precompiled& precompiled) {
  const auto with = [&](const std::string& pch) {
    std::vector<std::string> more = args;
    // clang checks a precompiled header's inputs against the files now
    // installed, but for system headers only when asked: velk's headers in
    // /usr/include, reinstalled with other contents, would otherwise pass
    // the check and fail the session's first input.
    more.insert(more.end(), {"-Xclang", "-fmodules-validate-system-headers", "-include-pch", pch});
    return more;
  };
  for (const std::string& pch : precompiled.made) {
    if (std::vector<std::string> more = with(pch); takes_precompiled_header(more)) return more;
  }
  if (precompiled.header.empty() || precompiled.cache.empty()) return args;
  // Made beside its final name and renamed into place, so that a session
  // starting meanwhile never reads half of one; quietly, as a session that
  // cannot make one parses the headers instead.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path{precompiled.cache}.parent_path(), ec);
  const std::string part = precompiled.cache + "." + std::to_string(getpid()) + ".part";
  std::string ignored;
  velk::Formatter quiet{ignored};
  if (!make_precompiled(args, precompiled.header, part, quiet)) {
    fs::remove(part, ec);
    return args;
  }
  fs::rename(part, precompiled.cache, ec);
  if (ec) {
    fs::remove(part, ec);
    return args;
  }
  if (std::vector<std::string> more = with(precompiled.cache); takes_precompiled_header(more)) return more;
  return args;
}

}  // namespace

// The interpreter, with a precompiled header when there is one that clang
// takes; otherwise the headers are parsed as they are included.
llvm::Expected<std::unique_ptr<clang::Interpreter>> start_interpreter(const Settings& settings,
                                                                    const std::vector<std::string>& more) {
  std::vector<std::string> args = compiler_args(settings);
  if (settings.precompiled) args = with_precompiled_header(args, *settings.precompiled);
  args.insert(args.end(), more.begin(), more.end());
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> compiler = make_compiler(args);
  if (!compiler) return compiler.takeError();
  return clang::Interpreter::create(std::move(*compiler));
}

bool make_precompiled(const std::vector<std::string>& args, const std::string& header, const std::string& output,
                      velk::Formatter& errors) {
  llvm::Expected<std::unique_ptr<clang::CompilerInstance>> made = make_compiler(args);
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


}  // namespace velk_repl

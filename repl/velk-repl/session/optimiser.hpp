// Optimises the code of one input as an optimised build would compile it:
// what %timeit times.  The session compiles everything else at -O0, which
// marks each function not to be optimised (optnone) and not to be inlined.
#pragma once

#include <clang/Frontend/CompilerInstance.h>
#include <llvm/IR/Module.h>

namespace velk_repl {

// While it lives, the compiler generates code as at -O`level` (1 or 2)
// rather than -O0: no marks against optimising, and the bodies of what the
// standard library instantiates in its own binary (std::string's members)
// given to the optimiser to inline.  A level below 1 changes nothing.
class Code_generation_level {
 public:
  Code_generation_level(clang::CompilerInstance& compiler, int level) noexcept;
  ~Code_generation_level();
  Code_generation_level(const Code_generation_level&) = delete;
  Code_generation_level& operator=(const Code_generation_level&) = delete;

 private:
  clang::CodeGenOptions& options_;
  unsigned level_;
  clang::CodeGenOptions::InliningMethod inlining_;
  bool unroll_, vectorize_loops_, vectorize_slp_;
};

// Runs the optimisation pipeline of -O`level` (1 or 2; 0 leaves the module
// as it is) over every function the module defines, after taking away the
// marks -O0 put on them.  The module's own functions (the loop, its
// lambdas, the templates it instantiated) are optimised together, and
// inlined into each other; what earlier inputs compiled stays as it was.
void optimise(llvm::Module& module, int level);

// Appends the module's code (LLVM's text of it) to the file that the
// environment variable VELK_REPL_SHOW_CODE names, when it names one: what
// %timeit compiled, to be read (or checked) as it runs.
void show_module(const llvm::Module& module);

}  // namespace velk_repl

/*
 * Raises one module from the session's -O0 to an optimised level in two steps.
 * Code_generation_level changes the compiler's options while code is generated and puts them back
 * when it is destroyed, so it must outlive that generation. optimise() then runs LLVM's standard
 * pipeline over the resulting module, and show_module() can append the module's text to a file.
 */
#include "session/optimiser.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>
#include <optional>

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/Function.h>
#include <llvm/Passes/OptimizationLevel.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

namespace velk_repl {

namespace {

// The host's target, for the pipeline's cost models (vector widths,
// instruction costs); made once, when first asked.
llvm::TargetMachine* host_target() {
  static const std::unique_ptr<llvm::TargetMachine> target = []() -> std::unique_ptr<llvm::TargetMachine> {
    llvm::Expected<llvm::orc::JITTargetMachineBuilder> builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) {
      // An llvm::Error has to be consumed even when it is ignored, or builds with LLVM's checks
      // abort. The null result is kept as well: detection isn't tried again, and the pipeline runs
      // without a target's cost models.
      llvm::consumeError(builder.takeError());
      return nullptr;
    }
    builder->setCodeGenOptLevel(llvm::CodeGenOptLevel::Default);
    llvm::Expected<std::unique_ptr<llvm::TargetMachine>> made = builder->createTargetMachine();
    if (!made) {
      llvm::consumeError(made.takeError());
      return nullptr;
    }
    return std::move(*made);
  }();
  return target.get();
}

}  // namespace

Code_generation_level::Code_generation_level(clang::CompilerInstance& compiler, int level) noexcept
    : options_{compiler.getCodeGenOpts()},
      level_{options_.OptimizationLevel},
      inlining_{options_.getInlining()},
      unroll_{options_.UnrollLoops != 0},
      vectorize_loops_{options_.VectorizeLoop != 0},
      vectorize_slp_{options_.VectorizeSLP != 0} {
  // The old values are already saved by the initialisers, so the destructor writes the same ones
  // back in this case.
  if (level < 1) return;
  options_.OptimizationLevel = level == 1 ? 1U : 2U;
  options_.setInlining(clang::CodeGenOptions::NormalInlining);
  // As clang's driver sets them for the level.
  options_.UnrollLoops = level > 1;
  options_.VectorizeLoop = level > 1;
  options_.VectorizeSLP = level > 1;
}

Code_generation_level::~Code_generation_level() {
  options_.OptimizationLevel = level_ & 3U;  // a field of two bits
  options_.setInlining(inlining_);
  options_.UnrollLoops = unroll_;
  options_.VectorizeLoop = vectorize_loops_;
  options_.VectorizeSLP = vectorize_slp_;
}

void optimise(llvm::Module& module, int level) {
  if (level <= 0) return;
  for (llvm::Function& function : module) {
    // Functions without optnone keep their attributes, so a noinline that stands alone is
    // respected. Where optnone is present, noinline has to accompany it, and both go.
    if (function.isDeclaration() || !function.hasFnAttribute(llvm::Attribute::OptimizeNone)) continue;
    function.removeFnAttr(llvm::Attribute::OptimizeNone);
    function.removeFnAttr(llvm::Attribute::NoInline);
  }
  // The managers refer to each other once cross-registered; this order of declaration makes them
  // go away in a suitable order, the module's first.
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager calls;
  llvm::ModuleAnalysisManager modules;
  // The pipeline clang's driver asks for at the level: loops unrolled and
  // vectorised at -O2 only.
  llvm::PipelineTuningOptions tuning;
  tuning.LoopUnrolling = level > 1;
  tuning.LoopInterleaving = level > 1;
  tuning.LoopVectorization = level > 1;
  tuning.SLPVectorization = level > 1;
  llvm::PassBuilder builder{host_target(), tuning};
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(calls);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  // The proxies let a pass at one level reach analyses of another, so they must be registered
  // before the pipeline runs.
  builder.crossRegisterProxies(loops, functions, calls, modules);
  llvm::ModulePassManager pipeline =
      builder.buildPerModuleDefaultPipeline(level == 1 ? llvm::OptimizationLevel::O1 : llvm::OptimizationLevel::O2);
  pipeline.run(module, modules);
}

void show_module(const llvm::Module& module) {
  const char* const path = std::getenv("VELK_REPL_SHOW_CODE");
  // An empty value counts as unset.
  if (path == nullptr || *path == '\0') return;
  std::error_code failed;
  // Appending keeps the modules of earlier calls; if the file can't be opened, nothing is written
  // or reported.
  llvm::raw_fd_ostream out{path, failed, llvm::sys::fs::OF_Append | llvm::sys::fs::OF_Text};
  if (!failed) module.print(out, nullptr);
}

}  // namespace velk_repl

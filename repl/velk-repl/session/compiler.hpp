// The session's compiler: its arguments, the precompiled header it starts
// from (checked against the headers it was made from, or made into the
// cache), and clang's interpreter on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <clang/Interpreter/Interpreter.h>
#include <llvm/Support/Error.h>

#include <velk/formatter.hpp>

#include "input/dirs.hpp"

namespace velk_repl {

// LLVM's native target, for code generation; before the first compiler.
void initialize_llvm();

// The compiler's arguments for sessions with these settings: C++20 and the
// include directories.
[[nodiscard]] std::vector<std::string> compiler_args(const Settings& settings);

// The interpreter, with `more` arguments, and with a precompiled header
// when settings.precompiled has one that clang takes (else one made into
// the cache, if it can be); otherwise the headers are parsed as they are
// included.
[[nodiscard]] llvm::Expected<std::unique_ptr<clang::Interpreter>> start_interpreter(
    const Settings& settings, const std::vector<std::string>& more);

// Precompiles `header` into `output` with the compiler these arguments
// make; reports why not on `errors`.
bool make_precompiled(const std::vector<std::string>& args, const std::string& header, const std::string& output,
                      velk::Formatter& errors);

}  // namespace velk_repl

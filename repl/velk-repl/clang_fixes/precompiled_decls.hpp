// Code for what a session uses from its precompiled header.
//
// Clang reads a precompiled header's declarations as they are first used,
// and hands those that may need code (an inline function, an inline
// variable, a global's initialiser) to the consumer it was given when the
// translation unit started.  Clang 19's interpreter gives it none, so they
// never reach the code generator: `velk_clock::counter()` or
// `velk::Span::longest`, inline in velk's headers, fail with "undefined
// symbol" in a session that read them from the header.
//
// velk-repl's compiler plugin (clang_fixes/plugin.hpp) holds a consumer
// that the session gives the header's reader as that consumer; it hands what it receives to the code generator
// as top-level declarations.  Declarations read while the code generator
// finishes an input wait for the next input.
#include <memory>
#include <string>
#include <vector>
#pragma once

#include <clang/AST/ASTConsumer.h>
#include <clang/Frontend/CompilerInstance.h>

namespace velk_repl {

// The consumer, one for the compiler's plugin.
[[nodiscard]] std::unique_ptr<clang::ASTConsumer> make_precompiled_decls_consumer(clang::CompilerInstance& compiler);

// Gives the precompiled header's reader, if the compiler has one, the
// plugin as the consumer of what it reads.  Called once the interpreter is
// created.
void generate_code_for_precompiled_decls(clang::CompilerInstance& compiler);

}  // namespace velk_repl

// Clang 19 leaves the consteval calls of a top-level statement typed into
// the interpreter unevaluated: it evaluates such calls when the expression
// context that holds them closes, and a top-level statement has none of its
// own.  Code generation then emits an ordinary call to a function that has
// no body anywhere: `show(1_s);` fails with "undefined symbol:
// velk::literals::operator"" _s(unsigned long long)", while the same literal
// in a declaration's initialiser or in a function body works.
//
// velk-repl's compiler plugin (clang_fixes/plugin.hpp) holds a consumer
// that sees each top-level statement before code generation does and
// evaluates the calls that are still waiting, as clang does for every other
// context; one that is not a constant expression is reported as an error,
// as clang reports it.
//
// The same consumer gives a lambda's closure type in a top-level statement
// a home that clang 19 can mangle (see rehome in the source).
#pragma once

#include <memory>

#include <clang/AST/ASTConsumer.h>

namespace velk_repl {

[[nodiscard]] std::unique_ptr<clang::ASTConsumer> make_immediate_calls_consumer();

}  // namespace velk_repl

// Clang 19 leaves the consteval calls of a top-level statement typed into
// the interpreter unevaluated: it evaluates such calls when the expression
// context that holds them closes, and a top-level statement has none of its
// own.  Code generation then emits an ordinary call to a function that has
// no body anywhere: `show(1_s);` fails with "undefined symbol:
// velk::literals::operator"" _s(unsigned long long)", while the same literal
// in a declaration's initialiser or in a function body works.
//
// velk-repl links in a compiler plugin that sees each top-level statement
// before code generation does and evaluates the calls that are still
// waiting, as clang does for every other context; one that is not a
// constant expression is reported as an error, as clang reports it.  Clang
// runs the plugin on its own: linking this file in is all it takes.
#pragma once

// Value printing: a typed input whose last statement is an expression with
// no ';' of its own prints the expression's value after the input runs, on
// standard output, one line: "(velk::Span) 1.5μs", "(int) 42".
//
// The loop appends a ';' to every input, so that clang's own value-printing
// path (which clang 19 cannot print with) is never taken.  A consumer of
// velk-repl's compiler plugin (clang_fixes/plugin.hpp), run by clang before
// code generation, finds the expression statement that ends right before that ';' and wraps
// it in a call to a printing function template, which the session compiles
// once, before the first input that may need it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <clang/AST/ASTConsumer.h>
#include <clang/Basic/SourceLocation.h>
#include <clang/Frontend/CompilerInstance.h>

namespace velk_repl {

// A session's value printing, which the plugin's consumer reads and
// writes while an input is parsed.
struct Value_printing {
  // Whether the input being parsed should print its value: set before.
  bool wanted = false;
  // Where the expression whose value it prints is, if it prints one: read
  // after.
  std::optional<clang::SourceRange> printed;
};

// The consumer, one for the compiler's plugin, working on `state`.
[[nodiscard]] std::unique_ptr<clang::ASTConsumer> make_value_printing_consumer(clang::CompilerInstance& compiler,
                                                                             Value_printing& state);

// The printing function template and what it needs: a script the session
// runs once.  Spans, timestamps, parse results and counters print with
// velk's own printers, when velk is in the session; optionals as their
// value or "none"; arithmetic types, characters, strings and pointers as
// C++ writes them; chrono durations with their unit and time points of the
// system clock as a UTC date; containers as their first elements, pairs and
// tuples as all of theirs, in braces; an exception as its what(); any other
// value as its type's name and its address.
extern const std::string_view value_printer_script;

// True when the compiler knows the printer already: velk_top's precompiled
// header holds it.
[[nodiscard]] bool value_printer_declared(clang::CompilerInstance& compiler);

// velk's types, declared from the start of every session, so that naming
// one without the library says so rather than that no such name exists.
// The value printer recognises them by these declarations.
extern const std::string_view known_declarations;

// The pseudo-file of the loop's own code: the value printer and the
// declarations above.  Diagnostics never point into it.
inline constexpr std::string_view own_code_file = "<velk-repl value printer>";

}  // namespace velk_repl

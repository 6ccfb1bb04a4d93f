// Value printing: a typed input whose last statement is an expression with
// no ';' of its own prints the expression's value after the input runs, on
// standard output, one line: "(velk::Span) 1.5μs", "(int) 42".
//
// The loop appends a ';' to every input, so that clang's own value-printing
// path (which clang 19 cannot print with) is never taken.  A compiler
// plugin, linked into velk-repl and run by clang before code generation,
// finds the expression statement that ends right before that ';' and wraps
// it in a call to a printing function template, which the session compiles
// once, before the first input that may need it.
#pragma once

#include <optional>
#include <string_view>

#include <clang/Basic/SourceLocation.h>

namespace velk_repl {

// Whether the next input to be parsed should print its value.
void print_value_of_next_input(bool wanted) noexcept;

// Where the expression whose value the last input prints is, if it prints
// one.
[[nodiscard]] std::optional<clang::SourceRange> printed_value() noexcept;

// The printing function template and what it needs: a script the session
// runs once.  Spans, timestamps and their optionals print with velk's own
// printers, when velk is in the session; arithmetic types, characters,
// strings, pointers and optionals as C++ writes them; any other type as its
// address.
extern const std::string_view value_printer_script;

}  // namespace velk_repl

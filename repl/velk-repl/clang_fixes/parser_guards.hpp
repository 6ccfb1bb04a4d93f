// Guards against two faults of clang 19's incremental parser that an input
// could otherwise trigger (it waits for ever at the end of an input that
// leaves a '{' open, reporting "expected expression" again and again; it
// crashes while discarding a failed input that declared something without
// a name at namespace scope: a lambda, an anonymous struct or namespace, or
// a using-directive), and the compiler's stop when Ctrl-C asks for it.
#pragma once

#include <functional>

#include <clang/Sema/Sema.h>

namespace velk_repl {

// Installs both guards in the compiler of an interpreter, which owns them.
//
// The bracket guard follows the brackets of the tokens that the parser
// reads, after macros and includes (which the loop's own reading of the
// text cannot see); where an input's text ends, it closes what the input
// left open and reports an error at the first bracket left open, so that
// the input fails instead of hanging.
//
// The cleanup guard, once an input has failed, takes its nameless
// declarations out of the translation unit that clang is about to discard,
// before clang reads their names.
//
// The stop guard asks `stop_requested` at every token and every template
// instantiation; once it answers true, the input fails with a fatal error
// ("interrupted"), clang instantiates nothing more and discards the input.
void install_parser_guards(clang::Sema& sema, std::function<bool()> stop_requested);

}  // namespace velk_repl

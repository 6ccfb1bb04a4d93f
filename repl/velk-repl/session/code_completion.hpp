// Tab completion of C++ names among those that the session's compiler
// knows.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "input/completion.hpp"

namespace clang {
class Interpreter;
}

namespace velk_repl {

// The names that finish the C++ word that ends at `cursor` in `line`, in
// order and each once: after "a::b::", the members of the namespace, class
// or enumeration a::b; after "expression." or "expression->", the public
// members of what the expression is or points to; otherwise the names
// declared at the session's top level and the keywords.  Nothing for an
// empty word outside those.
//
// Worked out apart from the session: in a copy of the process (fork) that
// is thrown away afterwards, so that whatever the lookup instantiates,
// loads from a precompiled header or diagnoses never reaches the session.
// A lookup that fails, crashes or takes more than a few seconds completes
// nothing, and the session is exactly as it was.
[[nodiscard]] std::vector<Completion> complete_code(clang::Interpreter& session, std::string_view line,
                                                    std::size_t cursor);

}  // namespace velk_repl

// velk-repl's one compiler plugin: clang runs its consumers on every input,
// before code generation, in this order: what the precompiled header hands
// out (precompiled_decls.hpp), value printing (value_printing.hpp), consteval
// calls and lambdas in top-level statements (immediate_calls.hpp).  Clang
// runs the plugin on its own once it is linked in (which is why the fixes
// are an OBJECT library: from a static archive the linker would drop the
// registration that nothing names).
#pragma once

#include <string>
#include <vector>

#include "clang_fixes/value_printing.hpp"

namespace velk_repl {

// The compiler arguments that give the plugin a session's value printing:
// a compiler made without them prints no values.
[[nodiscard]] std::vector<std::string> plugin_arguments(Value_printing& state);

}  // namespace velk_repl

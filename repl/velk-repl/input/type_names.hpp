// The names values are shown with: the standard library's types by the
// names its users write.
#pragma once

#include <string>
#include <string_view>

namespace velk_repl {

// `type` (a fully qualified name, as clang spells it) with each standard
// class template instance that has a standard alias written as the alias:
// "std::basic_string<char, std::char_traits<char>, std::allocator<char>>"
// as "std::string", wherever it appears ("...>::size_type" as
// "std::string::size_type", "std::vector<std::string>").
[[nodiscard]] std::string with_standard_aliases(std::string_view type);

}  // namespace velk_repl

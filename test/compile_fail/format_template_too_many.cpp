// expect: format_does_not_match_its_arguments
#include <velk/formatter.hpp>
#include <cstdint>
void f(velk::Formatter& out) { out.printf<"%Lu">(std::uint64_t{1}, std::uint64_t{5}); }

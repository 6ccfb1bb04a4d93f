// expect: format_does_not_match_its_arguments
#include <velk/formatter.hpp>
#include <cstdint>
// The last %s has no argument: nothing for it to read.
void f(velk::Formatter& out) { out.printf("%Ld%s", std::int64_t{1}); }

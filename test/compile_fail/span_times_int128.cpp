// expect: (no match for .*operator[*]|invalid operands to binary expression)
#include <velk/velk.hpp>
// Built with -std=gnu++20, where the 128-bit integer counts as integral: it
// still does not count a span, which would cut it to 64 bits.
using namespace velk::literals;
__extension__ typedef __int128 Int128;
auto cut = 1_ns * (Int128{1} << 64);

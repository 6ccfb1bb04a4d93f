#include <velk/formatter.hpp>
#include <cstdint>
void f(velk::Formatter& out) { out.printf<"%Lu">(std::uint64_t{1}, std::uint64_t{5}); }

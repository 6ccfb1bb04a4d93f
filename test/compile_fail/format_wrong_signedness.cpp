#include <velk/formatter.hpp>
#include <cstdint>
void f(velk::Formatter& out) { out.printf("%Lu", std::int64_t{1}); }

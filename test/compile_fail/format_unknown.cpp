#include <velk/formatter.hpp>
#include <cstdint>
void f(velk::Formatter& out) { out.printf("%d", std::int64_t{1}); }

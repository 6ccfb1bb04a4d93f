#include <velk/formatter.hpp>
void f(velk::Formatter& out) { out.printf("%Ld", 1U); }

// expect: format_does_not_match_its_arguments
#include <velk/formatter.hpp>
void f(velk::Formatter& out) { out.printf("%Ld", 1U); }

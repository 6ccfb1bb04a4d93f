// expect: velk::Formatter takes signed integers
#include <velk/formatter.hpp>
void f(velk::Formatter& out) { out.printf("%Lu", true); }

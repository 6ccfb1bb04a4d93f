// expect: bool[^a-z]+and[^a-z]+(velk::)?Span
#include <velk/velk.hpp>
using namespace velk::literals;
auto f(bool b) { return b * 10_ms; }

// expect: Span[^a-z]+and[^a-z]+double
#include <velk/velk.hpp>
using namespace velk::literals;
auto half = 10_ms * 0.5;

// expect: span_literal_not_a_decimal_number
#include <velk/velk.hpp>
using namespace velk::literals;
constexpr auto thousand = 1e3_ms;

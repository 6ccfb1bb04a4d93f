// expect: span_literal_out_of_range
#include <velk/velk.hpp>
using namespace velk::literals;
constexpr auto too_long = 18446744074_s;

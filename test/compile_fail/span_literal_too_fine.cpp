// expect: span_literal_finer_than_a_nanosecond
#include <velk/velk.hpp>
using namespace velk::literals;
constexpr auto tenth_of_a_nanosecond = 0.0000000001_s;

// expect: deleted.*abs_diff, Span::saturating_sub or Span::checked_sub
#include <velk/velk.hpp>
using namespace velk::literals;
auto rest = 10_ms - 12_ms;

// expect: deleted.*Span::saturating_sub or Span::checked_sub
#include <velk/velk.hpp>
using namespace velk::literals;
velk::Span spend(velk::Span budget, velk::Span used) { return budget -= used; }

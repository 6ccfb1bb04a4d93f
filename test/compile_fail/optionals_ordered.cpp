// expect: deleted.*operator[ ']*<
#include <velk/velk.hpp>
#include <algorithm>
// Two deadlines that may not exist: std::optional would sort the missing one first.
auto sooner(velk::Timestamp now, velk::Span a, velk::Span b) { return std::min(velk::add_span(now, a), velk::add_span(now, b)); }

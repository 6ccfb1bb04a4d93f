// expect: deleted.*operator[ ']*>=
#include <velk/velk.hpp>
bool passed(velk::Timestamp now) { return now >= velk::add_span(now, velk::Span::longest); }

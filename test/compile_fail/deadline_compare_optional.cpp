// expect: deleted.*operator[ ']*>=
#include <velk/velk.hpp>
bool passed(velk::Timestamp now) { return now >= now + velk::Span::longest; }

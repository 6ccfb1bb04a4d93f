// expect: (no matching function|no viable).*remaining
#include <velk/velk.hpp>
velk::Span left(velk::Timestamp now, velk::Deadline deadline) { return velk::remaining(now, deadline); }

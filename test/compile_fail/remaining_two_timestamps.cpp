// expect: deleted.*velk::Deadline
#include <velk/velk.hpp>
velk::Span left(velk::Timestamp now, velk::Timestamp deadline) { return velk::remaining(deadline, now); }

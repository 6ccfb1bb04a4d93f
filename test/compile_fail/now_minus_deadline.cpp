// expect: deleted.*Timestamp, Deadline[)] = delete; +// use d[.]remaining[(]now[)]
#include <velk/velk.hpp>
velk::Span left(velk::Deadline deadline, velk::Timestamp now) { return now - deadline; }

// expect: deleted.*Deadline, Timestamp[)] = delete; +// use d[.]remaining[(]now[)]
#include <velk/velk.hpp>
velk::Span left(velk::Deadline deadline, velk::Timestamp now) { return deadline - now; }

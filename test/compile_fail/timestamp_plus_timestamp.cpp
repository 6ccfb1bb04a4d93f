// expect: deleted.*operator[ ']*[+]
#include <velk/velk.hpp>
auto f(velk::Timestamp a, velk::Timestamp b) { return a + b; }

// expect: needs std::format.*include <velk/fmt.hpp>
#include <velk/format.hpp>

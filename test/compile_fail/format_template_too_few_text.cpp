// expect: format_does_not_match_its_arguments
#include <velk/formatter.hpp>
// A %s and no argument at all.
void f(velk::Formatter& out) { out.printf<"%s">(); }

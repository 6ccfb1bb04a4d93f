// Compiles: proves that the failures around it come from what they test.
#include <velk/velk.hpp>
#include <cstdint>
using namespace velk::literals;
void f(velk::Formatter& out) {
  out.printf("%Ld.%02Ld%s", std::int64_t{1}, std::int64_t{5}, "μs");
  out.printf<"%Ld.%02Ld%s">(std::int64_t{1}, std::int64_t{5}, "μs");
}
[[maybe_unused]] constexpr auto longest_whole = 18446744073_s;
auto twice = 10_ms * 2;
bool passed(velk::Timestamp now) { return now >= velk::saturating_add_span(now, velk::Span::longest); }

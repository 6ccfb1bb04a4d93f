// Compiles: proves that the failures around it come from what they test.
#include <velk/formatter.hpp>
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
bool never_passed(velk::Timestamp now) { return now >= now + velk::Span::longest; }
auto rest = velk::Span::saturating_sub(10_ms, 12_ms);
velk::Span left(velk::Timestamp now, velk::Deadline deadline) { return velk::remaining(deadline, now); }
auto since(velk::Timestamp end, velk::Timestamp start) { return end - start; }

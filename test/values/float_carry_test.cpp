// Span::to_float_ns where rounding to 53 bits carries into the next power of
// two: a count just below 2^k whose nearest double is 2^k itself.  The
// conversion builds the double from integers, and a carry there leaves a
// 54-bit mantissa that has to be brought back to 53 bits; a slip shows as a
// wrong double, or, where the hardware happens to hide it, as a shift by a
// negative count that the undefined-behaviour sanitizer stops at.
#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace test_float_carry {

using velk::Span;

struct Case {
  std::uint64_t ns;
  double want;
};

// 2^k as a count and as a double, each made on its own: the double by
// scaling 1.0, which is exact on every FPU.
constexpr std::uint64_t pow2(int k) { return std::uint64_t{1} << k; }
double pow2_double(int k) { return std::ldexp(1.0, k); }

std::vector<Case> carry_cases() {
  std::vector<Case> cases;
  // The last count that needs no rounding.
  cases.push_back({pow2(53) - 1, pow2_double(53) - 1.0});
  // Below 2^63 the result is the nearest double, ties to even.  Between
  // 2^(k-1) and 2^k the doubles are 2^(k-53) apart.
  for (int k = 54; k <= 63; ++k) {
    const std::uint64_t step = pow2(k - 53);
    const double top = pow2_double(k);
    const double below_top = top - pow2_double(k - 53);  // the largest double under 2^k
    cases.push_back({pow2(k) - 1, top});                   // nearer 2^k: carries
    cases.push_back({pow2(k) - step / 2, top});            // half way, to the even one: carries
    cases.push_back({pow2(k) - step / 2 - 1, below_top});  // just short of half way: no carry
    cases.push_back({pow2(k) - step, below_top});          // exactly a double
  }
  // From 2^63 on, the contract's roundings: the signed view rounded, 2^63
  // added and rounded, 2^63 added and rounded.  2^64 - 1024 and 2^64 - 1025
  // reach 2^63 - 1024 after the second rounding, and the last sum,
  // 2^64 - 1024, is half way between 2^64 - 2048 and 2^64: it carries.
  const double two64 = pow2_double(64);
  cases.push_back({0 - std::uint64_t{1024}, two64});
  cases.push_back({0 - std::uint64_t{1025}, two64});
  cases.push_back({0 - std::uint64_t{2048}, two64 - 2048.0});
  cases.push_back({0 - std::uint64_t{1}, two64});
  return cases;
}

TEST(SpanFloatTest, ToFloatNsCarriesIntoTheNextPowerOfTwo) {
  for (const Case& c : carry_cases()) {
    SCOPED_TRACE(testing::Message() << c.ns << " (2^" << std::bit_width(c.ns) << " range)");
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Span::to_float_ns(Span::of_uint64_ns(c.ns))), std::bit_cast<std::uint64_t>(c.want))
        << std::hexfloat << Span::to_float_ns(Span::of_uint64_ns(c.ns)) << " wanted " << c.want;
  }
}

}  // namespace test_float_carry

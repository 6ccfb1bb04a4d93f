// The names and edges that the value tests walk, said once.
#pragma once

#include <velk/velk.hpp>

#include <cstdint>
#include <limits>

namespace velk_test {

using velk::Span;
using velk::Timestamp;
using namespace velk::literals;

inline constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t two63 = std::uint64_t{1} << 63;
inline constexpr std::int64_t min_i64 = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t max_i64 = std::numeric_limits<std::int64_t>::max();

}  // namespace velk_test

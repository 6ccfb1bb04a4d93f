// What the exposition formats share: numbers in seconds, the exact sum, and
// a histogram's counts as classic and as exponential buckets.
#pragma once

#include <velk/histogram.hpp>
#include <velk/metrics.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velk_wide.hpp"

namespace velk::metrics::detail {

using Wide = wide::U128;

// The sum of h's values in nanoseconds: exact when h.sum_is_exact(), else
// (counts that came as steps: decoded, a recorder's) estimated from them.
[[nodiscard]] Wide exact_sum_ns(const Histogram& h) noexcept;

// ns nanoseconds as seconds, exactly: "0.0000015", "3.0" (always a point and
// a digit after it, as OpenMetrics writes floats).
void append_seconds(std::string& out, std::uint64_t ns);
void append_seconds(std::string& out, Wide ns);
[[nodiscard]] double to_seconds(Wide ns) noexcept;
void append_uint(std::string& out, std::uint64_t v);
void append_int(std::string& out, std::int64_t v);

// A histogram's classic buckets: counts[i] values at or below bounds[i] (not
// cumulative), and above the last bound, counts.back().
[[nodiscard]] std::vector<std::uint64_t> classic_counts(const Histogram& h, std::span<const Span> bounds);

// A histogram's exponential buckets at schema: the zero bucket's count and
// threshold, and the counts of buckets offset, offset + 1, ... (empty ones
// inside included).
struct Native {
  int schema = 0;
  double zero_threshold = 0;  // seconds
  std::uint64_t zero_count = 0;
  int offset = 0;
  std::vector<std::uint64_t> counts;
};
// At the coarser of native_schema(h) and max_schema.
[[nodiscard]] Native native_buckets(const Histogram& h, int max_schema);

// The upper bound of exponential bucket `index` at schema, in seconds.
[[nodiscard]] double native_bucket_upper(int index, int schema) noexcept;

// Throws std::invalid_argument with check_family's reason.
void require_valid(const Family& f);

}  // namespace velk::metrics::detail

// Prometheus's protobuf exposition: io.prometheus.client.MetricFamily,
// length-delimited, written field by field.  A small writer rather than a
// protobuf library: the message is a dozen fixed fields, and a generated
// codec would bring protoc to the build (for the host, in cross builds) and
// a library whose ABI changes with each release to every user of the
// component.  Field numbers are those of the client model's metrics.proto.
#include "metrics_detail.hpp"

#include <bit>
#include <cstring>

namespace velk::metrics {

namespace {

namespace field {
// MetricFamily
constexpr int family_name = 1, family_help = 2, family_type = 3, family_metric = 4;
constexpr int type_histogram = 4;
// Metric, LabelPair
constexpr int metric_label = 1, metric_histogram = 7;
constexpr int label_name = 1, label_value = 2;
// Histogram
constexpr int sample_count = 1, sample_sum = 2, bucket = 3, schema = 5, zero_threshold = 6, zero_count = 7,
              positive_span = 12, positive_delta = 13;
// Bucket, BucketSpan
constexpr int cumulative_count = 1, upper_bound = 2;
constexpr int span_offset = 1, span_length = 2;
}  // namespace field

enum Wire { varint = 0, fixed64 = 1, delimited = 2 };

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
void put_key(std::string& out, int number, Wire w) { put_varint(out, static_cast<std::uint64_t>(number) << 3 | static_cast<std::uint64_t>(w)); }
void put_uint(std::string& out, int number, std::uint64_t v) {
  put_key(out, number, varint);
  put_varint(out, v);
}
// sint32 and sint64: ZigZag, so that small negative numbers stay short.
void put_sint(std::string& out, int number, std::int64_t v) {
  put_key(out, number, varint);
  put_varint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
void put_double(std::string& out, int number, double v) {
  put_key(out, number, fixed64);
  auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i, bits >>= 8) out += static_cast<char>(bits & 0xff);  // little-endian on the wire
}
void put_bytes(std::string& out, int number, std::string_view s) {
  put_key(out, number, delimited);
  put_varint(out, s.size());
  out += s;
}

std::string histogram_message(const Histogram& h, std::span<const Span> bounds, int max_schema) {
  std::string m;
  const std::vector<std::uint64_t> classic = detail::classic_counts(h, bounds);
  std::uint64_t total = 0;
  for (const std::uint64_t c : classic) total = total + c < total ? ~std::uint64_t{0} : total + c;
  put_uint(m, field::sample_count, total);
  put_double(m, field::sample_sum, detail::to_seconds(detail::exact_sum_ns(h)));
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    cumulative += classic[i];
    std::string b;
    put_uint(b, field::cumulative_count, cumulative);
    put_double(b, field::upper_bound, static_cast<double>(Span::to_uint64_ns(bounds[i])) / 1e9);
    put_bytes(m, field::bucket, b);
  }

  const detail::Native n = detail::native_buckets(h, max_schema);
  put_sint(m, field::schema, n.schema);
  put_double(m, field::zero_threshold, n.zero_threshold);
  put_uint(m, field::zero_count, n.zero_count);
  // Spans over the runs of buckets with values, each count as its
  // difference from the one before (the first from zero).  With no bucket,
  // one empty span still marks the histogram as native.
  std::string spans, deltas;
  std::int64_t index = n.offset, previous_end = 0;
  bool first_span = true;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < n.counts.size();) {
    if (n.counts[i] == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n.counts.size() && n.counts[j] != 0) ++j;
    const std::int64_t start = index + static_cast<std::int64_t>(i);
    std::string s;
    put_sint(s, field::span_offset, first_span ? start : start - previous_end);
    put_uint(s, field::span_length, j - i);
    put_bytes(spans, field::positive_span, s);
    for (std::size_t k = i; k < j; ++k) {
      put_sint(deltas, field::positive_delta, static_cast<std::int64_t>(n.counts[k] - previous));
      previous = n.counts[k];
    }
    previous_end = index + static_cast<std::int64_t>(j);
    first_span = false;
    i = j;
  }
  if (first_span) {
    std::string s;
    put_sint(s, field::span_offset, 0);
    put_uint(s, field::span_length, 0);
    put_bytes(spans, field::positive_span, s);
  }
  m += spans;
  m += deltas;
  return m;
}

}  // namespace

void write_prometheus_protobuf(std::string& out, const Family& f) {
  detail::require_valid(f);
  const std::vector<Span> bounds = family_bounds(f);
  std::string family;
  put_bytes(family, field::family_name, f.name);
  if (!f.help.empty()) put_bytes(family, field::family_help, f.help);
  put_uint(family, field::family_type, field::type_histogram);
  for (const Series& s : f.series) {
    std::string metric;
    for (const Label& l : s.labels) {
      std::string pair;
      put_bytes(pair, field::label_name, l.name);
      put_bytes(pair, field::label_value, l.value);
      put_bytes(metric, field::metric_label, pair);
    }
    put_bytes(metric, field::metric_histogram, histogram_message(*s.histogram, bounds, f.max_schema));
    put_bytes(family, field::family_metric, metric);
  }
  put_varint(out, family.size());
  out += family;
}

}  // namespace velk::metrics

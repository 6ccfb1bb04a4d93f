// OpenTelemetry's exponential histogram data points as OTLP/JSON, the body
// a collector's OTLP/HTTP receiver takes (ExportMetricsServiceRequest).
// OpenTelemetry's bucket i holds (base^i, base^(i+1)], Prometheus's i + 1:
// the same buckets at scale = schema, the index one less.
#include "metrics_detail.hpp"

#include <cstdio>

namespace velk::metrics {

namespace {

// Bytes from 0x80 up pass through unchanged, so s must already be valid UTF-8. For help texts and
// label values the require_valid call in write_otlp_json has checked that; names are plain ASCII
// by the same check.
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    // Without the unsigned view, bytes from 0x80 up would be negative where char is signed, and
    // the test for control characters below would catch them too.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

// OTLP/JSON writes 64-bit integers as strings.
void append_json_uint(std::string& out, std::uint64_t v) {
  out += '"';
  detail::append_uint(out, v);
  out += '"';
}

// Dereferences s.histogram untested: a null one has been refused by require_valid before the first
// point is written.
void append_point(std::string& out, const Series& s, int max_schema, std::int64_t time_unix_ns) {
  const Histogram& h = *s.histogram;
  const detail::Native n = detail::native_buckets(h, max_schema);
  out += "{\"attributes\":[";
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    if (i) out += ',';
    out += "{\"key\":";
    append_json_string(out, s.labels[i].name);
    out += ",\"value\":{\"stringValue\":";
    append_json_string(out, s.labels[i].value);
    out += "}}";
  }
  out += ']';
  if (s.created_unix_ns) {
    out += ",\"startTimeUnixNano\":\"";
    detail::append_int(out, *s.created_unix_ns);
    out += '"';
  }
  out += ",\"timeUnixNano\":\"";
  detail::append_int(out, time_unix_ns);
  out += "\",\"count\":";
  append_json_uint(out, h.total_count());
  out += ",\"sum\":";
  detail::append_seconds(out, detail::exact_sum_ns(h));
  out += ",\"scale\":";
  detail::append_int(out, n.schema);
  out += ",\"zeroCount\":";
  append_json_uint(out, n.zero_count);
  out += ",\"zeroThreshold\":";
  detail::append_seconds(out, Span::to_uint64_ns(h.lowest_discernible()));
  // Buckets without leading or trailing empties; the empty ones between
  // are written, as OTLP has one run of buckets.
  std::size_t first = 0, last = n.counts.size();
  while (first < last && n.counts[first] == 0) ++first;
  while (last > first && n.counts[last - 1] == 0) --last;
  out += ",\"positive\":{\"offset\":";
  // Moves the offset past the cut leading empties, then down one for OpenTelemetry's numbering.
  // With n.offset 5 and counts 0, 0, 3, 0, 2, 0, first is 2 and last is 5: the offset written is 5
  // + 2 - 1 = 6 and the counts are 3, 0, 2. If no bucket has a value, the offset is 0 and the list
  // is empty.
  detail::append_int(out, first < last ? n.offset + static_cast<int>(first) - 1 : 0);
  out += ",\"bucketCounts\":[";
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) out += ',';
    append_json_uint(out, n.counts[i]);
  }
  out += "]}";
  // An empty histogram has no smallest or largest value, so both fields are left out rather than
  // written as numbers.
  if (!h.empty()) {
    out += ",\"min\":";
    detail::append_seconds(out, Span::to_uint64_ns(h.min()));
    out += ",\"max\":";
    detail::append_seconds(out, Span::to_uint64_ns(h.max()));
  }
  out += '}';
}

}  // namespace

void write_otlp_json(std::string& out, std::span<const Family> families, std::int64_t time_unix_ns) {
  // All families are checked before anything is appended, so a refused one throws while out is
  // still as the caller passed it.
  for (const Family& f : families) detail::require_valid(f);
  // Leaves three objects and three arrays open, which the last append of this function closes in
  // reverse order.
  out += R"({"resourceMetrics":[{"resource":{"attributes":[]},"scopeMetrics":[{"scope":{"name":"velk"},"metrics":[)";
  for (std::size_t i = 0; i < families.size(); ++i) {
    const Family& f = families[i];
    if (i) out += ',';
    out += "{\"name\":";
    append_json_string(out, f.name);
    if (!f.help.empty()) {
      out += ",\"description\":";
      append_json_string(out, f.help);
    }
    // Cumulative: AGGREGATION_TEMPORALITY_CUMULATIVE, 2.
    out += R"(,"unit":"s","exponentialHistogram":{"aggregationTemporality":2,"dataPoints":[)";
    for (std::size_t k = 0; k < f.series.size(); ++k) {
      if (k) out += ',';
      append_point(out, f.series[k], f.max_schema, time_unix_ns);
    }
    out += "]}}";
  }
  out += "]}]}]}\n";
}

}  // namespace velk::metrics

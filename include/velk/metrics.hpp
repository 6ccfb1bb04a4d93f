// velk/metrics.hpp: histograms as monitoring systems read them.
//
// Library velk::metrics (libvelk_metrics); it needs nothing but velk::velk.
// The /metrics endpoint that serves these is velk::metrics_http
// (velk/metrics_http.hpp), apart, as it needs an HTTP library.
//
//   write_prometheus_text    Prometheus's text exposition 0.0.4, classic
//                            buckets ("name_bucket{le="0.001"} 5")
//   write_openmetrics_text   OpenMetrics 1.0 text (end it with
//                            finish_openmetrics: "# EOF")
//   write_prometheus_protobuf  Prometheus's protobuf exposition: one
//                            length-delimited io.prometheus.client.MetricFamily
//                            holding native (exponential) and classic buckets
//   write_otlp_json          OpenTelemetry's OTLP/JSON metrics request, one
//                            exponential histogram data point per series, for a
//                            collector's OTLP receiver
//
// Units: every value is exposed in seconds (the monitoring systems' base
// unit), written exactly from the nanoseconds (1500 ns is "0.0000015").
//
// What is exposed is cumulative: hand these a histogram of everything since
// counting began (for a Recorder, Recorder::total, which reading intervals
// does not disturb), so that no count ever goes back between two scrapes.
//
// Counting at a bound.  A histogram knows its values only to a step (see
// histogram.hpp).  A step that straddles a bound, its lowest value at or
// below it and its highest above, is counted in the first bucket whose bound
// is at or above its highest value: a bucket's count never holds a value
// above its bound, so no quantile estimated from the buckets falls below the
// bucket that holds the true quantile, as velk's own quantiles never answer
// less than the truth.  The same rule puts a step that straddles two
// exponential buckets in the bucket of its highest value.
//
// Names and labels are checked by the formats' rules and refused with the
// reason (std::invalid_argument) rather than written into an exposition
// that a scraper would reject whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velk/histogram.hpp>
#include <velk/metrics_export.h>
#include <velk/velk.hpp>

namespace velk::metrics {

struct Label {
  std::string name{};
  std::string value{};
  friend bool operator==(const Label&, const Label&) = default;
};

// One histogram of a family: its labels and its counts.
struct Series {
  std::vector<Label> labels{};
  const Histogram* histogram = nullptr;  // must outlive the call that writes it
  // When counting began, in nanoseconds since the Unix epoch: OpenMetrics's
  // _created and OTLP's startTimeUnixNano.  Left out when not known.
  std::optional<std::int64_t> created_unix_ns{};
};

// Histograms of one name, told apart by their labels.
struct Family {
  std::string name{};  // "http_request_duration_seconds"
  std::string help{};  // any text; escaped where written
  // The classic buckets' bounds, ascending; empty: default_bounds of every
  // series's recorded range together (one set for the family, so that its
  // series can be summed by bucket).
  std::vector<Span> bounds{};
  std::vector<Series> series{};
  // The finest native schema to expose (-4 to 8): a fleet trades resolution
  // for buckets here (3: 8 buckets a doubling, 9% wide), whatever the
  // histograms' precision.  Each series is exposed at the coarser of this
  // and its own native_schema.
  int max_schema = 8;
};

// Why a name or labels would be refused; empty when valid.
//   metric name: [a-zA-Z_:][a-zA-Z0-9_:]*, not ending in _bucket, _count,
//     _sum or _created (a histogram's own samples);
//   label name: [a-zA-Z_][a-zA-Z0-9_]*, not beginning with "__" (reserved),
//     not "le" (the bucket's own), no name twice;
//   label value, help: valid UTF-8 (escaped when written).
[[nodiscard]] VELK_METRICS_EXPORT std::string check_metric_name(std::string_view name);
[[nodiscard]] VELK_METRICS_EXPORT std::string check_labels(std::span<const Label> labels);
// All of the above for a family, its bounds (ascending, none twice), its
// max_schema (-4 to 8), and that every series has a histogram and labels no
// other series has.
[[nodiscard]] VELK_METRICS_EXPORT std::string check_family(const Family& f);

// The default classic bounds for values from lowest to highest: 1, 2 and 5
// times each power of ten nanoseconds, from the largest at or below lowest
// to the smallest at or above highest (1 ns to 1 s: 1, 2, 5, 10, ... 500 ms,
// 1 s, 28 bounds).  A single bound when lowest and highest agree on it.
[[nodiscard]] VELK_METRICS_EXPORT std::vector<Span> default_bounds(Span lowest, Span highest);
// The bounds a family is written with: its own, or default_bounds of the
// lowest and highest values its series have recorded (their steps' bounds).
[[nodiscard]] VELK_METRICS_EXPORT std::vector<Span> family_bounds(const Family& f);

// The native histogram schema for a histogram's layout: the finest (at most
// 8) at which each exponential bucket, (2^((i-1)/2^schema), 2^(i/2^schema)]
// seconds, is at least as wide as the layout's steps (2^(m-1) steps to a
// doubling, see histogram.hpp, so schema m - 2: 1 digit 3, 2 digits 6,
// 3 digits or more 8).  Below 2^(m-1) times the smallest step, where steps
// are one smallest step wide, a step may span several buckets; its count
// goes to its highest value's bucket and the others stay empty.
[[nodiscard]] VELK_METRICS_EXPORT int native_schema(const Histogram& layout) noexcept;
// The index of the exponential bucket holding v seconds at schema: the
// smallest i with v <= 2^(i / 2^schema).  v > 0.
[[nodiscard]] VELK_METRICS_EXPORT int native_bucket_index(double seconds, int schema) noexcept;

// Appends the family: "# HELP", "# TYPE name histogram", then for each
// series its cumulative name_bucket{...,le="..."} counts, the last le="+Inf",
// name_sum (the histogram's sum(), in seconds: exact for values recorded
// into it, estimated from the steps for counts that came as steps, such as
// a Recorder's total or a decoded log, which keep no sum) and name_count.
// Values refused as out of range are not part of it.  Throws
// std::invalid_argument (check_family's reason) when the family is invalid,
// having appended nothing.
VELK_METRICS_EXPORT void write_prometheus_text(std::string& out, const Family& f);
// The same in OpenMetrics 1.0: "# UNIT name seconds" when the name ends in
// "_seconds", _count before _sum, name_created when the series says when
// counting began.  After the last family, finish_openmetrics.
VELK_METRICS_EXPORT void write_openmetrics_text(std::string& out, const Family& f);
VELK_METRICS_EXPORT void finish_openmetrics(std::string& out);
// One MetricFamily, its length first as a varint: native buckets at
// native_schema (the zero bucket holds the steps below the layout's lowest
// discernible value, zero_threshold that value in seconds), the classic
// buckets beside them, sample_count and sample_sum.
VELK_METRICS_EXPORT void write_prometheus_protobuf(std::string& out, const Family& f);

// The content types these are served with.
inline constexpr std::string_view prometheus_text_type = "text/plain; version=0.0.4; charset=utf-8";
inline constexpr std::string_view openmetrics_text_type = "application/openmetrics-text; version=1.0.0; charset=utf-8";
inline constexpr std::string_view prometheus_protobuf_type =
    "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited";

// An OTLP/JSON ExportMetricsServiceRequest: one metric per family (unit
// "s", cumulative aggregation temporality), one exponential histogram data
// point per series (attributes from the labels; scale native_schema; zero
// count, zeroThreshold, positive offset and bucket counts; count, sum, min,
// max in seconds), taken at time_unix_ns.  64-bit integers are strings, as
// OTLP/JSON writes them.  Throws std::invalid_argument as the others.
VELK_METRICS_EXPORT void write_otlp_json(std::string& out, std::span<const Family> families,
                                         std::int64_t time_unix_ns);

}  // namespace velk::metrics

// velk hist's outputs for tools: the library's summaries as JSON, and
// velk::metrics's expositions; nothing here computes a statistic.
#include "hist_export.hpp"

#include <velk/metrics.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>

namespace velk_cli {

namespace {

nlohmann::ordered_json summary_json(const velk::Histogram& h) {
  const velk::Summary s = h.summary();
  nlohmann::ordered_json j;
  j["count"] = s.count;
  j["min_ns"] = velk::Span::to_uint64_ns(s.min);
  j["max_ns"] = velk::Span::to_uint64_ns(s.max);
  j["mean_ns"] = velk::Span::to_uint64_ns(s.mean);
  j["stddev_ns"] = velk::Span::to_uint64_ns(s.stddev);
  // The rules the figures follow, named as the library names them.
  j["quantile_rule"] = s.conventions.quantile == velk::Quantile_rule::nearest_rank ? "nearest_rank" : "interpolated";
  j["deviation"] = s.conventions.deviation == velk::Deviation::population ? "population" : "sample";
  j["quantiles"] = nlohmann::ordered_json::array();
  for (const velk::Quantile& q : s.quantiles)
    j["quantiles"].push_back({{"q", q.q}, {"ns", velk::Span::to_uint64_ns(q.value)}});
  j["out_of_range"] = h.out_of_range_count();
  return j;
}

}  // namespace

std::string to_json(const std::vector<Hist_result>& results, bool with_intervals) {
  nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
  for (const Hist_result& r : results) {
    nlohmann::ordered_json j;
    j["name"] = r.name;
    j["intervals"] = r.interval_count;
    j["summary"] = summary_json(r.histogram);
    if (with_intervals) {
      j["interval_list"] = nlohmann::ordered_json::array();
      for (const Interval& i : r.intervals)
        j["interval_list"].push_back(
            {{"start", i.start}, {"length", i.length}, {"tag", i.tag}, {"summary", summary_json(i.histogram)}});
    }
    inputs.push_back(std::move(j));
  }
  nlohmann::ordered_json all;
  all["inputs"] = std::move(inputs);
  // Invalid UTF-8 in a name or tag is replaced rather than thrown.
  return all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

std::vector<velk::metrics::Label> labels_of(const Hist_options& o, std::string* why) {
  std::vector<velk::metrics::Label> labels;
  for (const std::string& kv : o.labels) {
    const auto eq = kv.find('=');
    if (eq == std::string::npos) {
      if (why) *why = "--label " + kv + ": not KEY=VALUE";
      return {};
    }
    labels.push_back({kv.substr(0, eq), kv.substr(eq + 1)});
  }
  return labels;
}

}  // namespace

std::string check_exposition(const Hist_options& o) {
  std::string why;
  std::vector<velk::metrics::Label> labels = labels_of(o, &why);
  if (!why.empty()) return why;
  if (why = velk::metrics::check_metric_name(o.metric); !why.empty()) return why;
  // With several inputs each series is told apart by its file.
  if (o.files.size() > 1 && !o.merge) labels.push_back({"file", ""});
  return velk::metrics::check_labels(labels);
}

std::string to_exposition(const std::vector<Hist_result>& results, const Hist_options& o) {
  const std::vector<velk::metrics::Label> labels = labels_of(o, nullptr);
  velk::metrics::Family f{o.metric, "Latency read by velk hist", {}, {}};
  for (const Hist_result& r : results) {
    velk::metrics::Series s{labels, &r.histogram, {}};
    if (results.size() > 1) s.labels.push_back({"file", r.name});
    f.series.push_back(std::move(s));
  }
  std::string out;
  switch (o.format) {
    case Hist_format::prometheus: velk::metrics::write_prometheus_text(out, f); break;
    case Hist_format::openmetrics:
      velk::metrics::write_openmetrics_text(out, f);
      velk::metrics::finish_openmetrics(out);
      break;
    case Hist_format::prometheus_protobuf: velk::metrics::write_prometheus_protobuf(out, f); break;
    case Hist_format::otlp_json: {
      using namespace std::chrono;
      const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
      velk::metrics::write_otlp_json(out, {&f, 1}, static_cast<std::int64_t>(now));
      break;
    }
    case Hist_format::text:
    case Hist_format::json: break;
  }
  return out;
}

}  // namespace velk_cli

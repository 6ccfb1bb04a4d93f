// What a scrape answers: every registration read once, grouped by name into
// families, written in the format the scraper asked for.
#include "endpoint_state.hpp"
#include "endpoint_impl.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace velk::metrics {

namespace http_detail {

namespace {

// Picks an output format from the Accept header or an explicit choice, keeps the registered
// series, and renders them into one body. add checks a registration and files it under its family
// name; scrape walks the families, snapshots their entries, settles the bucket bounds and calls
// the writer for the format. Both hold the same non-recursive mutex, so a registration waits for a
// running scrape, and a source function must not call back into either.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string r{s};
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

Format negotiate(std::string_view accept, std::string_view format) {
  if (format == "text") return Format::text;
  if (format == "openmetrics") return Format::openmetrics;
  if (format == "protobuf") return Format::protobuf;
  std::optional<Format> best;
  double best_q = 0;
  // For "text/plain;q=0.5, application/openmetrics-text" the first item sets text at 0.5, and the
  // second, with q left at 1, replaces it.
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
    std::string_view type = trim(item.substr(0, item.find(';')));
    std::map<std::string, std::string> params;
    for (std::size_t at = item.find(';'); at != std::string_view::npos;) {
      const std::size_t next = item.find(';', at + 1);
      const std::string_view p = trim(item.substr(at + 1, next == std::string_view::npos ? item.npos : next - at - 1));
      const std::size_t eq = p.find('=');
      // Names are lowered but values kept as sent, so the comparisons of version, proto and
      // encoding below are case-sensitive. A parameter without '=' is dropped.
      if (eq != std::string_view::npos) params[lower(trim(p.substr(0, eq)))] = std::string{trim(p.substr(eq + 1))};
      at = next;
    }
    double q = 1;
    if (const auto it = params.find("q"); it != params.end()) {
      try {
        q = std::stod(it->second);
      } catch (const std::exception&) {
        // With q at 0 the item cannot win, and the rest of the header still counts.
        q = 0;
      }
    }
    const std::string t = lower(type);
    std::optional<Format> f;
    if (t == "application/vnd.google.protobuf" && params["proto"] == "io.prometheus.client.MetricFamily" &&
        params["encoding"] == "delimited") {
      f = Format::protobuf;
    } else if (t == "application/openmetrics-text" && (!params.contains("version") || params["version"] == "1.0.0")) {
      f = Format::openmetrics;
    } else if ((t == "text/plain" && (!params.contains("version") || params["version"] == "0.0.4")) ||
               t == "text/*" || t == "*/*") {
      f = Format::text;
    }
    // Strictly greater, from a best_q of 0: an item with q=0 is not chosen, and an equal q keeps
    // the earlier one.
    if (f && q > best_q) {
      best = f;
      best_q = q;
    }
  }
  return best.value_or(Format::text);
}

}  // namespace http_detail

void Endpoint::State::add(const Registration& r, Recorder* recorder, std::function<Histogram()> source) {
  if (std::string why = check_metric_name(r.name); !why.empty()) throw std::invalid_argument{why};
  if (std::string why = check_labels(r.labels); !why.empty()) throw std::invalid_argument{r.name + ": " + why};
  // A family without series, so that check_family can refuse the registration before anything is
  // stored.
  Family probe{r.name, r.help, r.bounds, {}, r.max_schema};
  if (std::string why = check_family(probe); !why.empty()) throw std::invalid_argument{why};
  const std::lock_guard lock{mutex};
  auto it = std::ranges::find(families, r.name, &Family_state::name);
  if (it == families.end()) {
    families.push_back({r.name, r.help, r.bounds, {}, r.max_schema, {}});
    it = families.end() - 1;
  } else if (it->help != r.help) {
    throw std::invalid_argument{r.name + " is registered already with other help"};
  }
  // Sorted copies make label order irrelevant: a=1,b=2 and b=2,a=1 are the same series. The entry
  // itself keeps the order given.
  std::vector<Label> sorted = r.labels;
  std::ranges::sort(sorted, {}, &Label::name);
  for (const Entry& e : it->entries) {
    std::vector<Label> other = e.labels;
    std::ranges::sort(other, {}, &Label::name);
    if (other == sorted) throw std::invalid_argument{r.name + " is registered already with these labels"};
  }
  // The first non-empty bounds given under a name hold for the whole family; max_schema stays that
  // of the first registration.
  if (it->fixed_bounds.empty()) it->fixed_bounds = r.bounds;
  it->entries.push_back({r.labels, r.created_unix_ns, recorder, std::move(source)});
}

Endpoint::Answer Endpoint::State::scrape(http_detail::Format format) {
  // One scrape at a time: each reads every registration once, and the
  // bounds a family has served are kept.
  const std::lock_guard lock{mutex};
  Answer a;
  for (Family_state& fs : families) {
    // Sized once up front: the series below point into it, and a reallocation would leave them
    // dangling.
    std::vector<Histogram> snapshots(fs.entries.size());
    for (std::size_t i = 0; i < fs.entries.size(); ++i) {
      Entry& e = fs.entries[i];
      if (e.recorder != nullptr) {
        e.recorder->total(snapshots[i]);
      } else {
        snapshots[i] = e.source();
      }
    }
    // Bounds start empty, so that family_bounds works them out from the snapshots.
    Family f{fs.name, fs.help, {}, {}, fs.max_schema};
    for (std::size_t i = 0; i < fs.entries.size(); ++i)
      f.series.push_back({fs.entries[i].labels, &snapshots[i], fs.entries[i].created_unix_ns});
    if (!fs.fixed_bounds.empty()) {
      f.bounds = fs.fixed_bounds;
    } else {
      // The default grows with the recorded range and keeps every bound it
      // has shown, so that no bucket series disappears.
      const std::vector<Span> now = family_bounds(f);
      std::vector<Span> both;
      // Both inputs must be sorted. Bounds 1, 2, 5 served before and 2, 5, 10 now give 1, 2, 5,
      // 10; when nothing is recorded, now is empty and the old ones stay.
      std::ranges::set_union(fs.grown_bounds, now, std::back_inserter(both));
      fs.grown_bounds = std::move(both);
      f.bounds = fs.grown_bounds;
    }
    switch (format) {
      case http_detail::Format::text: write_prometheus_text(a.body, f); break;
      case http_detail::Format::openmetrics: write_openmetrics_text(a.body, f); break;
      case http_detail::Format::protobuf: write_prometheus_protobuf(a.body, f); break;
    }
  }
  switch (format) {
    case http_detail::Format::text: a.content_type = prometheus_text_type; break;
    case http_detail::Format::openmetrics:
      // Called once after the last family, because the end marker of OpenMetrics text closes the
      // whole body.
      finish_openmetrics(a.body);
      a.content_type = openmetrics_text_type;
      break;
    case http_detail::Format::protobuf: a.content_type = prometheus_protobuf_type; break;
  }
  return a;
}

}  // namespace velk::metrics

// The JSON reports: velk's own (every run, in nanoseconds) and hyperfine's
// layout (seconds), each from the figures the report holds.
#include "exporters.hpp"
#include "wording.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#if VELK_TIME_HDR_HISTOGRAM
#include <velk/histogram.hpp>
#include <velk/histogram_io.hpp>
#endif

namespace velk_cli {
namespace {

// Keys in the order written, so that a report reads top-down.
using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity.
Json real_number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json stats(const Figures& f, const std::vector<std::uint64_t>& counts) {
  if (counts.empty()) return nullptr;
  const auto ns = [](velk::Span x) { return velk::Span::to_uint64_ns(x); };
  return Json{{"min", ns(f.min)},       {"median", ns(f.median)}, {"mean", ns(f.mean)},
              {"stddev", ns(f.stddev)}, {"max", ns(f.max)},       {"q1", real_number(f.q1_ns)},
              {"q3", real_number(f.q3_ns)}, {"times", counts}};
}

// Figures without the values they come from (a baseline's, beside a
// command's); null for none.
Json figures_json(const std::optional<Figures>& f, std::size_t runs) {
  if (!f || runs == 0) return nullptr;
  const auto ns = [](velk::Span x) { return velk::Span::to_uint64_ns(x); };
  return Json{{"runs", runs},          {"min", ns(f->min)}, {"median", ns(f->median)},
              {"mean", ns(f->mean)},   {"stddev", ns(f->stddev)}, {"max", ns(f->max)}};
}

Json histogram(const std::vector<Bin>& bins) {
  Json out = Json::array();
  for (const Bin& b : bins) out.push_back({{"low", b.low}, {"high", b.high}, {"runs", b.runs}});
  return out;
}

#if VELK_TIME_HDR_HISTOGRAM
// The series in HdrHistogram's interchange form (the V2 compressed encoding
// in base64, as its interval logs hold it), for its tools and libraries:
// values in nanoseconds, 3 significant digits, up to the longest run.
Json hdr_histogram(const std::vector<std::uint64_t>& counts) {
  constexpr std::uint64_t top = (std::uint64_t{1} << 63) - 1;  // the format's signed 64-bit values
  const std::uint64_t longest = *std::max_element(counts.begin(), counts.end());
  velk::Histogram h{velk::Span{1}, velk::Span{std::clamp<std::uint64_t>(longest, 2, top)}, 3};
  for (const std::uint64_t c : counts) h.record(velk::Span{c});
  return velk::histogram_io::to_base64(h);
}
#endif

// Adds its fields after those already in `out`, so the caller's "command" stays first. When the
// comparison is not decidable, only the interval turns to null; the ratio and the test's figures
// are still written.
void ratio_json(Json& out, const Comparison& c) {
  out["ratio"] = real_number(c.ratio.estimate);
  // Too few runs for a 95% interval: none.
  out["low"] = c.decidable ? real_number(c.ratio.low) : Json(nullptr);
  out["high"] = c.decidable ? real_number(c.ratio.high) : Json(nullptr);
  out["u"] = real_number(c.test.u);
  out["z"] = real_number(c.test.z);
  out["p"] = real_number(c.test.p);
  out["decidable"] = c.decidable;
  out["significant"] = c.significant();
}

// A command's figures: the fields its result and, for the first command,
// the report's top level share.
void figures(Json& out, const Report& r, const Measured& m) {
  const auto real = m.real();
  out["command"] = m.command.given;
  out["runs"] = real.size();
  out["failed_runs"] = m.failed;
  const int sig = m.first_failure ? m.first_failure->signal : 0;
  out["signal"] = sig != 0 ? Json(sig) : Json(nullptr);
  out["signal_name"] = sig != 0 ? Json(signal_name(sig)) : Json(nullptr);
  out["timed_out_runs"] = std::count_if(m.runs.begin(), m.runs.end(), [](const Run& x) { return x.timed_out; });
  out["error"] = m.error.empty() ? Json(nullptr) : Json(m.error);
  const Statistics& s = m.statistics;
  out["real"] = stats(s.real, real);
  out["user"] = stats(s.user, m.user());
  out["sys"] = stats(s.sys, m.sys());
  out["max_rss_bytes"] = m.max_rss_bytes();
  // Each run's value of the metric compared (--metric), and its figures:
  // the real or CPU time in ns, or the instructions counted.
  const auto values = m.values(r.metric);
  out["metric_values"] = values;
  out["metric_figures"] = figures_json(m.metric_figures, values.size());
  if (r.histogram && !real.empty()) out["histogram"] = histogram(s.bins);
#if VELK_TIME_HDR_HISTOGRAM
  if (!real.empty()) out["hdr_histogram"] = hdr_histogram(real);
#endif
}

// The names are part of the report's format. The switch has no default, so a compiler that warns
// about unhandled enumerators points here when a new Change is added; until it gets a case, it
// would be written as "same".
const char* change_name(Baseline_comparison::Change c) {
  switch (c) {
    case Baseline_comparison::Change::slower:
      return "slower";
    case Baseline_comparison::Change::faster:
      return "faster";
    case Baseline_comparison::Change::undecided:
      return "undecided";
    case Baseline_comparison::Change::same:
      break;
  }
  return "same";
}

// As in change_name, the last enumerator leaves the switch, so that the function returns a string
// on every path.
const char* stop_name(Stop::Reason reason) {
  switch (reason) {
    case Stop::Reason::interrupted:
      return "interrupted";
    case Stop::Reason::max_time:
      return "max_time";
    case Stop::Reason::failure:
      break;
  }
  return "failure";
}

}  // namespace

std::string json_report(const Report& r) {
  Json out = Json::object();
  // The first command's figures at the top, as a report of one command
  // has them.
  figures(out, r, r.commands.front());
  out["requested_runs"] = r.runs ? Json(*r.runs) : Json(nullptr);
  out["runs_chosen_by_time"] = r.chosen_by_time;
  out["warmup_runs"] = r.warmup;
  out["status"] = r.status;
  out["metric"] = metric_name(r.metric);
  out["method"] = r.method;
  const Json provenance = r.provenance.empty() ? Json(nullptr) : Json::parse(r.provenance, nullptr, false);
  out["provenance"] = provenance.is_discarded() ? Json(nullptr) : provenance;
  out["complete"] = r.complete();
  out["interrupted"] = r.interrupted_by != 0;
  out["interrupted_by"] = r.interrupted_by != 0 ? Json(signal_name(r.interrupted_by)) : Json(nullptr);
  out["stopped"] = r.stop ? Json{{"reason", stop_name(r.stop->reason)},
                                 {"command", r.stop->command},
                                 {"run", r.stop->run}}
                          : Json(nullptr);
  out["timeout_ns"] = r.timeout_ns ? Json(*r.timeout_ns) : Json(nullptr);
  out["max_time_ns"] = r.max_time_ns ? Json(*r.max_time_ns) : Json(nullptr);
  out["order"] = r.shuffled ? "shuffled" : "interleaved";
  out["seed"] = r.seed ? Json(*r.seed) : Json(nullptr);
  out["shell"] = r.shell_startup ? Json{{"path", shell_path},
                                        {"startup",
                                         {{"real", r.shell_startup->real},
                                          {"user", r.shell_startup->user},
                                          {"sys", r.shell_startup->sys}}}}
                                 : Json(nullptr);

  Json results = Json::array();
  for (const Measured& m : r.commands) {
    Json one = Json::object();
    one["name"] = m.command.name;
    one["parameters"] = Json::object();
    for (const auto& [name, value, number] : m.command.parameters) one["parameters"][name] = value;
    figures(one, r, m);
    Json statuses = Json::array();
    for (const Run& run : m.runs) statuses.push_back(run.status);
    one["exit_statuses"] = statuses;
    one["outliers"] = m.statistics.outliers;
    results.push_back(std::move(one));
  }
  out["results"] = std::move(results);

  if (r.verdict) {
    Json comparisons = Json::array();
    for (const Comparison& c : r.verdict->others) {
      Json one{{"command", c.command}};
      ratio_json(one, c);
      comparisons.push_back(std::move(one));
    }
    out["verdict"] = {{"test", "Mann-Whitney U"},         {"level", significance_level},
                      {"confidence", 0.95},               {"fastest", r.verdict->fastest}, {"ordered", r.verdict->ordered},
                      {"comparisons", std::move(comparisons)}};
  } else {
    out["verdict"] = nullptr;
  }

  if (r.baseline) {
    const Baseline_report& b = *r.baseline;
    Json comparisons = Json::array();
    for (const Baseline_comparison& c : b.comparisons) {
      Json one{{"command", c.comparison.command}, {"baseline_name", c.baseline_name}, {"baseline_runs", c.baseline_runs}};
      ratio_json(one, c.comparison);
      one["change"] = change_name(c.change);
      one["regression"] = c.regression;
      // The spread between the baseline's sessions that the interval and p
      // hold (none against the reference, run in the same sitting).
      // (An interval too few runs cannot give holds no spread.)
      const bool spread = !b.reference && c.comparison.decidable;
      one["sessions"] = b.reference ? Json(nullptr) : Json(c.sessions);
      one["session_spread"] = spread ? real_number(c.session_spread) : Json(nullptr);
      one["spread_is_floor"] = spread ? Json(c.spread_is_floor) : Json(nullptr);
      one["baseline_figures"] = {{"real", figures_json(c.baseline_figures, c.baseline_real.size())},
                                 {"user", figures_json(c.baseline_user, c.baseline_real.size())},
                                 {"sys", figures_json(c.baseline_sys, c.baseline_real.size())},
                                 {"metric", figures_json(c.baseline_metric, c.baseline_runs)}};
      comparisons.push_back(std::move(one));
    }
    const auto [gate, outcome] = gate_outcome(b);
    out["baseline"] = {{"file", b.file},
                       {"reference", b.reference},
                       {"threshold", b.threshold},
                       {"least_runs_each", least_runs_to_decide()},
                       {"outcome", gate},
                       {"outcome_text", outcome},
                       {"differences", b.differences},
                       {"comparisons", std::move(comparisons)},
                       {"unmatched", b.unmatched}};
  } else {
    out["baseline"] = nullptr;
  }
  out["warnings"] = r.warnings;
  // Text from outside (names, arguments) need not be UTF-8: what is not
  // becomes U+FFFD, as JSON text must be UTF-8.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string hyperfine_json_report(const Report& r) {
  Json results = Json::array();
  for (const Measured& m : r.commands) {
    // hyperfine never reports a command without a run.
    if (m.runs.empty()) continue;
    const auto seconds = [](double ns) { return ns / 1e9; };
    std::vector<double> times;
    Json exit_codes = Json::array();
    for (const Run& run : m.runs) {
      times.push_back(seconds(static_cast<double>(run.real)));
      exit_codes.push_back(run.signal != 0 || run.timed_out ? Json(nullptr) : Json(run.status));
    }
    const Statistics& s = m.statistics;
    Json one = Json::object();
    one["command"] = m.command.name;
    one["mean"] = seconds(s.real.mean_ns);
    // A sample's deviation, as hyperfine gives it: none of one run.
    one["stddev"] = m.runs.size() > 1 ? Json(seconds(s.real.stddev_ns)) : Json(nullptr);
    one["median"] = seconds(s.real.median_ns);
    one["user"] = seconds(s.user.mean_ns);
    one["system"] = seconds(s.sys.mean_ns);
    one["min"] = seconds(static_cast<double>(velk::Span::to_uint64_ns(s.real.min)));
    one["max"] = seconds(static_cast<double>(velk::Span::to_uint64_ns(s.real.max)));
    one["times"] = times;
    one["exit_codes"] = std::move(exit_codes);
    if (!m.command.parameters.empty()) {
      Json parameters = Json::object();
      for (const auto& [name, value, number] : m.command.parameters) parameters[name] = value;
      one["parameters"] = std::move(parameters);
    }
    if (r.metric != Metric::real) one["velk_metric_values"] = m.values(r.metric);
    results.push_back(std::move(one));
  }
  Json out{{"results", std::move(results)}};
  // Keys of velk's own, which hyperfine's readers ignore: what the verdict
  // compared, where it was not the real time ("times" always are).
  if (r.metric != Metric::real) {
    out["velk_metric"] = metric_name(r.metric);
    out["velk_method"] = r.method;
  }
  // hyperfine's readers ignore keys they do not know; velk's reader of a
  // baseline refuses a series so marked.
  if (!r.complete()) {
    out["velk_incomplete"] = r.interrupted_by != 0 ? interrupted_text(r.interrupted_by) : "the series is incomplete";
  }
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velk_cli

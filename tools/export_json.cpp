#include "exporters.hpp"
#include "shown.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace velk_cli {
namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

// A double as JSON has it: shortest-enough digits, null for what JSON
// cannot hold.
std::string real_number(double x) {
  if (!std::isfinite(x)) return "null";
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.10g", x);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string words(const std::vector<std::string>& w) {
  std::string out = "[";
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(w[i]);
  }
  return out + "]";
}

std::string stats(const std::vector<std::uint64_t>& counts) {
  if (counts.empty()) return "null";
  const Summary m = summarize(counts);
  const Quartiles q = quartiles(counts);
  const auto ns = [](velk::Span x) { return std::to_string(velk::Span::to_uint64_ns(x)); };
  std::string out = "{\"min\":" + ns(m.min) + ",\"median\":" + ns(m.median) + ",\"mean\":" + ns(m.mean) +
                    ",\"stddev\":" + ns(m.stddev) + ",\"max\":" + ns(m.max) + ",\"q1\":" + quantile_text(q.q1) +
                    ",\"q3\":" + quantile_text(q.q3) + ",\"times\":[";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += ',';
    out += number(counts[i]);
  }
  return out + "]}";
}

std::string histogram(const std::vector<std::uint64_t>& real) {
  std::string out = "[";
  const auto b = bins(real, bin_count(real.size()));
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"low\":" + number(b[i].low) + ",\"high\":" + number(b[i].high) + ",\"runs\":" + number(b[i].runs) + "}";
  }
  return out + "]";
}

std::string ratio_json(const Comparison& c) {
  return "\"ratio\":" + real_number(c.ratio.estimate) + ",\"low\":" + real_number(c.ratio.low) +
         ",\"high\":" + real_number(c.ratio.high) + ",\"u\":" + real_number(c.test.u) +
         ",\"z\":" + real_number(c.test.z) + ",\"p\":" + real_number(c.test.p) +
         ",\"significant\":" + (c.significant() ? "true" : "false");
}

// A command's figures: the fields its result and, for the first command,
// the report's top level share.
std::string figures(const Report& r, const Measured& m) {
  const auto real = m.real();
  std::string out = "\"command\":" + words(m.command.given) + ",\"runs\":" + number(real.size()) +
                    ",\"failed_runs\":" + number(m.failed);
  const int sig = m.first_failure ? m.first_failure->signal : 0;
  out += ",\"signal\":" + (sig != 0 ? std::to_string(sig) : "null");
  out += ",\"signal_name\":" + (sig != 0 ? json_string(signal_name(sig)) : "null");
  out += ",\"error\":" + (m.error.empty() ? std::string{"null"} : json_string(m.error));
  out += ",\"real\":" + stats(real) + ",\"user\":" + stats(m.user()) + ",\"sys\":" + stats(m.sys());
  out += ",\"max_rss_bytes\":" + number(m.max_rss_bytes());
  if (r.options->histogram && !real.empty()) out += ",\"histogram\":" + histogram(real);
  return out;
}

}  // namespace

std::string json_report(const Report& r) {
  const Time_options& o = *r.options;
  std::string out = "{";
  // The first command's figures at the top, as a report of one command
  // has them.
  out += figures(r, r.commands.front());
  out += ",\"requested_runs\":" + (r.runs ? number(*r.runs) : std::string{"null"});
  out += ",\"runs_chosen_by_time\":" + std::string{r.chosen_by_time ? "true" : "false"};
  out += ",\"warmup_runs\":" + number(o.warmup) + ",\"status\":" + std::to_string(r.status);
  out += ",\"interrupted\":" + std::string{r.interrupted_by != 0 ? "true" : "false"};
  out += ",\"order\":" + std::string{o.shuffle ? "\"shuffled\"" : "\"interleaved\""};
  out += ",\"seed\":" + (r.seed ? number(*r.seed) : std::string{"null"});
  out += ",\"shell\":";
  if (r.shell_startup) {
    out += "{\"path\":" + json_string(shell_path) + ",\"startup\":{\"real\":" + number(r.shell_startup->real) +
           ",\"user\":" + number(r.shell_startup->user) + ",\"sys\":" + number(r.shell_startup->sys) + "}}";
  } else {
    out += "null";
  }

  out += ",\"results\":[";
  for (std::size_t i = 0; i < r.commands.size(); ++i) {
    const Measured& m = r.commands[i];
    if (i > 0) out += ',';
    out += "{\"name\":" + json_string(m.command.name) + ",\"parameters\":{";
    for (std::size_t k = 0; k < m.command.parameters.size(); ++k) {
      if (k > 0) out += ',';
      out += json_string(m.command.parameters[k].first) + ":" + json_string(m.command.parameters[k].second);
    }
    out += "}," + figures(r, m) + ",\"exit_statuses\":[";
    for (std::size_t k = 0; k < m.runs.size(); ++k) {
      if (k > 0) out += ',';
      out += std::to_string(m.runs[k].status);
    }
    out += "],\"outliers\":[";
    const auto odd = outliers(m.real());
    for (std::size_t k = 0; k < odd.size(); ++k) {
      if (k > 0) out += ',';
      out += number(odd[k]);
    }
    out += "]}";
  }
  out += "]";

  out += ",\"verdict\":";
  if (r.verdict) {
    out += "{\"test\":\"Mann-Whitney U\",\"level\":" + real_number(significance_level) +
           ",\"confidence\":0.95,\"fastest\":" + number(r.verdict->fastest) + ",\"comparisons\":[";
    for (std::size_t i = 0; i < r.verdict->others.size(); ++i) {
      const Comparison& c = r.verdict->others[i];
      if (i > 0) out += ',';
      out += "{\"command\":" + number(c.command) + "," + ratio_json(c) + "}";
    }
    out += "]}";
  } else {
    out += "null";
  }

  out += ",\"baseline\":";
  if (r.baseline) {
    const Baseline_report& b = *r.baseline;
    out += "{\"file\":" + json_string(b.file) + ",\"threshold\":" + real_number(b.threshold) + ",\"comparisons\":[";
    for (std::size_t i = 0; i < b.comparisons.size(); ++i) {
      const Baseline_comparison& c = b.comparisons[i];
      if (i > 0) out += ',';
      const char* change = c.change == Baseline_comparison::Change::slower   ? "slower"
                           : c.change == Baseline_comparison::Change::faster ? "faster"
                                                                             : "same";
      out += "{\"command\":" + number(c.comparison.command) + ",\"baseline_name\":" + json_string(c.baseline_name) +
             "," + ratio_json(c.comparison) + ",\"change\":\"" + change +
             "\",\"regression\":" + (c.regression ? "true" : "false") + "}";
    }
    out += "],\"unmatched\":" + words(b.unmatched) + "}";
  } else {
    out += "null";
  }
  out += ",\"warnings\":" + words(r.warnings);
  return out + "}\n";
}

}  // namespace velk_cli

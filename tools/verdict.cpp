#include "verdict.hpp"

#include "shown.hpp"

#include <algorithm>

namespace velk_cli {

std::optional<Verdict> verdict_of(const std::vector<Measured>& commands) {
  std::vector<std::size_t> ran;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!commands[i].runs.empty()) ran.push_back(i);
  }
  if (ran.size() < 2) return std::nullopt;
  std::vector<double> medians(commands.size());
  for (const std::size_t i : ran) medians[i] = quantile(commands[i].real(), 0.5);
  Verdict v;
  v.fastest = ran.front();
  for (const std::size_t i : ran) {
    if (medians[i] < medians[v.fastest]) v.fastest = i;
  }
  const auto fastest = commands[v.fastest].real();
  for (const std::size_t i : ran) {
    if (i == v.fastest) continue;
    const auto times = commands[i].real();
    v.others.push_back({i, ratio(times, fastest), mann_whitney(times, fastest)});
  }
  return v;
}

std::vector<std::string> warnings_of(const Report& r) {
  std::vector<std::string> out;
  const bool several = r.commands.size() > 1;
  for (const Measured& m : r.commands) {
    const std::string who = several ? quoted(m) + ": " : std::string{};
    const auto real = m.real();
    const std::size_t n = real.size();
    if (n == 0) continue;
    if (const auto odd = outliers(real); !odd.empty()) {
      const bool one = odd.size() == 1;
      out.push_back(who + std::to_string(odd.size()) + " of " + std::to_string(n) +
                    (one ? " runs is an outlier" : " runs are outliers") +
                    " (modified z-score above 3.5): other work on the machine may have disturbed " +
                    (one ? "it" : "them") + "; the median is less swayed by outliers than the mean");
    }
    if (n >= 3) {
      const double rest = quantile(std::vector<std::uint64_t>(real.begin() + 1, real.end()), 0.5);
      if (static_cast<double>(real.front()) > 2 * rest) {
        out.push_back(who + "the first run took " + span_text(velk::Span{real.front()}, r.options->ascii) +
                      ", more than twice the median of the others: caches may have been cold (try --warmup)");
      }
    }
    if (m.failed > 0 && m.first_failure && !r.single()) {
      out.push_back(who + std::to_string(m.failed) + " of " + std::to_string(n) +
                    " runs failed, the first with " + failure_text(*m.first_failure));
    }
    if (n < 10 && !r.single()) {
      out.push_back(who + "only " + std::to_string(n) + (n == 1 ? " run" : " runs") +
                    ": too few for the statistics to be trusted (10 or more)");
    }
  }
  return out;
}

std::optional<std::vector<Baseline_entry>> baseline_of(const std::string& text, std::string& error) {
  const auto json = Json_reader::read(text);
  if (!json || !json->is_object() || !json->has("results") || !(*json)["results"].is_array()) {
    error = "not a report of velk time with its results";
    return std::nullopt;
  }
  std::vector<Baseline_entry> out;
  for (const Json& result : (*json)["results"].array()) {
    if (!result.is_object() || !result.has("name") || !result["name"].is_string() || !result.has("real")) {
      error = "a result without its name or real times";
      return std::nullopt;
    }
    Baseline_entry e;
    e.name = result["name"].string();
    const Json& real = result["real"];
    if (real.is_null()) continue;  // a command that never ran
    if (!real.is_object() || !real.has("times") || !real["times"].is_array()) {
      error = "the result '" + shown(e.name) + "' has no real times";
      return std::nullopt;
    }
    for (const Json& t : real["times"].array()) {
      if (!std::holds_alternative<std::uint64_t>(t.value)) {
        error = "the result '" + shown(e.name) + "' has a time that is not a count of nanoseconds";
        return std::nullopt;
      }
      e.real.push_back(t.number());
    }
    if (!e.real.empty()) out.push_back(std::move(e));
  }
  if (out.empty()) {
    error = "no command with times in it";
    return std::nullopt;
  }
  return out;
}

Baseline_report compare_with_baseline(const std::vector<Measured>& commands,
                                      const std::vector<Baseline_entry>& baseline, double threshold) {
  Baseline_report report;
  report.threshold = threshold;
  std::vector<std::optional<std::size_t>> match(commands.size());
  std::vector<bool> taken(baseline.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    for (std::size_t j = 0; j < baseline.size(); ++j) {
      if (!taken[j] && baseline[j].name == commands[i].command.name) {
        match[i] = j;
        taken[j] = true;
        break;
      }
    }
  }
  // The rest in order: a command renamed, or made with another one, is
  // still compared with the one in its place.
  std::size_t next = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (match[i]) continue;
    while (next < baseline.size() && taken[next]) ++next;
    if (next == baseline.size()) break;
    match[i] = next;
    taken[next] = true;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto real = commands[i].real();
    if (!match[i] || real.empty()) {
      report.unmatched.push_back(commands[i].command.name);
      continue;
    }
    const Baseline_entry& b = baseline[*match[i]];
    Baseline_comparison c;
    c.comparison = {i, ratio(real, b.real), mann_whitney(real, b.real)};
    c.baseline_name = b.name;
    const Ratio& q = c.comparison.ratio;
    if (q.low > 1) {
      c.change = Baseline_comparison::Change::slower;
    } else if (q.high < 1) {
      c.change = Baseline_comparison::Change::faster;
    }
    c.regression = q.low > 1 + threshold;
    report.comparisons.push_back(std::move(c));
  }
  return report;
}

}  // namespace velk_cli

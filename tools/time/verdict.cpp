#include "verdict.hpp"

#include "exit_status.hpp"
#include "runner.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <algorithm>
#include <cmath>

namespace velk_cli {

namespace {

Comparison compared(std::size_t i, const std::vector<std::uint64_t>& times, const std::vector<std::uint64_t>& base) {
  const velk::Series_comparison c = velk::compare_series(spans_of(times), spans_of(base));
  return {i, c.ratio, c.test, c.decidable};
}

}  // namespace

std::optional<Verdict> verdict_of(const std::vector<Measured>& commands, Metric metric) {
  std::vector<std::size_t> ran;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!commands[i].runs.empty()) ran.push_back(i);
  }
  if (ran.size() < 2) return std::nullopt;
  std::vector<std::vector<std::uint64_t>> real(commands.size());
  for (const std::size_t i : ran) real[i] = commands[i].values(metric);
  // Start from the least median, and move to the command that the ratios
  // find fastest against it, until none is faster: the fastest is then so
  // by the very estimate that the ratios show.  Each move is to a command
  // not yet tried, so it ends.  Stuck with a faster one already tried, the
  // ratios go round in a circle: then the least median is the reference.
  std::size_t least_median = ran.front();
  std::vector<double> medians(commands.size());
  for (const std::size_t i : ran) {
    medians[i] = commands[i].statistics.real.median_ns;
    if (medians[i] < medians[least_median]) least_median = i;
  }
  const auto against = [&](std::size_t fastest) {
    Verdict v;
    v.fastest = fastest;
    for (const std::size_t i : ran) {
      if (i != fastest) v.others.push_back(compared(i, real[i], real[fastest]));
    }
    return v;
  };
  std::vector<bool> tried(commands.size(), false);
  Verdict v = against(least_median);
  for (;;) {
    tried[v.fastest] = true;
    std::optional<std::size_t> faster;
    bool circle = false;
    for (std::size_t k = 0; k < v.others.size(); ++k) {
      const double estimate = v.others[k].ratio.estimate;
      if (estimate >= 1) continue;
      if (tried[v.others[k].command]) {
        circle = true;
      } else if (!faster || estimate < v.others[*faster].ratio.estimate) {
        faster = k;
      }
    }
    if (faster) {
      v = against(v.others[*faster].command);
      continue;
    }
    if (circle) {
      v = against(least_median);
      v.ordered = false;
    }
    break;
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
    if (const auto& odd = m.statistics.outliers; !odd.empty() && odd.size() < n) {
      // Only outliers that change the summary: those that move the mean
      // by more than outlier_mean_share of the mean of the other runs.
      double all = 0, kept = 0;
      std::vector<bool> is_odd(n, false);
      for (const std::size_t k : odd) is_odd[k] = true;
      for (std::size_t k = 0; k < n; ++k) {
        all += static_cast<double>(real[k]);
        if (!is_odd[k]) kept += static_cast<double>(real[k]);
      }
      const double mean = all / static_cast<double>(n), rest = kept / static_cast<double>(n - odd.size());
      const double moved = rest > 0 ? std::abs(mean - rest) / rest : 0;
      if (moved > outlier_mean_share) {
        const bool one = odd.size() == 1;
        out.push_back(who + std::to_string(odd.size()) + " of " + std::to_string(n) +
                      (one ? " runs is an outlier" : " runs are outliers") +
                      " (modified z-score above 3.5) that move" + (one ? "s" : "") + " the mean by " +
                      percent_text(moved) + " (more than " + percent_text(outlier_mean_share) +
                      "): other work on the machine may have disturbed " + (one ? "it" : "them") +
                      "; the median is less swayed by outliers than the mean");
      }
    }
    if (n >= 3) {
      const double rest = figures_of(std::span<const std::uint64_t>{real}.subspan(1)).median_ns;
      if (static_cast<double>(real.front()) > 2 * rest) {
        out.push_back(who + "the first run took " + span_text(velk::Span{real.front()}, r.ascii) +
                      ", more than twice the median of the others: caches may have been cold (try --warmup)");
      }
    }
    if (m.failed > 0 && m.first_failure && !r.single()) {
      out.push_back(who + std::to_string(m.failed) + " of " + std::to_string(n) +
                    " runs failed, the first with " + failure_text(*m.first_failure));
    }
    if (m.left_behind > 0) {
      out.push_back(who + std::to_string(m.left_behind) + " of " + std::to_string(m.started) +
                    (m.started == 1 ? " run" : " runs") +
                    " left processes running in the run's process group, which velk then ended (SIGTERM, then "
                    "SIGKILL after " + std::to_string(grace_ns / 1'000'000'000) + " s): their time is not in the run's");
    }
    if (n < 10 && !r.single()) {
      out.push_back(who + "only " + std::to_string(n) + (n == 1 ? " run" : " runs") +
                    ": too few for the statistics to be trusted (10 or more)");
    }
  }
  return out;
}

namespace {

// c's ratio and p with the spread between sessions (velk::across_sessions).
void across_sessions(Baseline_comparison& c, const Baseline_entry& b, double floor) {
  const velk::Session_comparison k = velk::across_sessions(c.comparison.ratio, spans_of(b.sessions), floor);
  c.sessions = k.sessions;
  c.spread_is_floor = k.spread_is_floor;
  c.session_spread = k.spread;
  c.comparison.ratio = k.ratio;
  c.comparison.test.z = k.z;
  c.comparison.test.p = k.p;
  c.comparison.across_sessions =
      "spread between sessions " + percent_text(c.session_spread) +
      (c.sessions == 1 ? " (the floor: one session)"
                       : " (" + std::string{c.spread_is_floor ? "the floor, above what " : "from "} +
                             std::to_string(c.sessions) + " sessions" +
                             (c.spread_is_floor ? " show)"
                                                : "; Student's t, " + std::to_string(k.degrees) +
                                                      (k.degrees == 1 ? " degree" : " degrees") + " of freedom)"));
}

}  // namespace

Baseline_report compare_with_baseline(const std::vector<Measured>& commands,
                                      const std::vector<Baseline_entry>& baseline, double threshold, double floor,
                                      Metric metric) {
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
  // Never by place: a command renamed, reordered or added is another
  // command, and a comparison with whatever stood in its place would
  // decide on a guess.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto real = commands[i].values(metric);
    if (real.empty()) continue;  // nothing to compare: reported as a command that did not run
    if (!match[i]) {
      report.unmatched.push_back(commands[i].command.name);
      continue;
    }
    const Baseline_entry& b = baseline[*match[i]];
    Baseline_comparison c;
    c.comparison = compared(i, real, b.real);
    c.comparison_name = commands[i].command.name;
    c.baseline_name = b.name;
    c.baseline_runs = b.real.size();
    // Its real times are the values compared when the metric is real.
    c.baseline_real = !b.real_ns.empty() || metric != Metric::real ? b.real_ns : b.real;
    c.baseline_figures = figures_of(c.baseline_real);
    c.baseline_outliers = velk::outliers(spans_of(c.baseline_real));
    if (!b.user_ns.empty()) c.baseline_user = figures_of(b.user_ns);
    if (!b.sys_ns.empty()) c.baseline_sys = figures_of(b.sys_ns);
    c.baseline_metric = figures_of(b.real);
    c.sessions = std::max<std::size_t>(1, b.sessions.size());
    if (!c.comparison.decidable) {
      // Too few runs for any interval to exclude anything: no claim.
      c.change = Baseline_comparison::Change::undecided;
      report.comparisons.push_back(std::move(c));
      continue;
    }
    across_sessions(c, b, floor);
    const Ratio& q = c.comparison.ratio;
    if (q.low > 1) {
      c.change = Baseline_comparison::Change::slower;
    } else if (q.high < 1) {
      c.change = Baseline_comparison::Change::faster;
    }
    c.regression = c.change == Baseline_comparison::Change::slower && q.estimate > 1 + threshold;
    report.comparisons.push_back(std::move(c));
  }
  return report;
}

Baseline_report compare_with_reference(const std::vector<Measured>& commands, double threshold, Metric metric) {
  Baseline_report report;
  report.threshold = threshold;
  report.reference = true;
  if (commands.empty()) return report;
  report.file = commands.front().command.name;
  const auto base = commands.front().values(metric);
  for (std::size_t i = 1; i < commands.size(); ++i) {
    const auto values = commands[i].values(metric);
    if (values.empty() || base.empty()) continue;
    Baseline_comparison c;
    c.comparison = compared(i, values, base);
    c.comparison_name = commands[i].command.name;
    c.baseline_name = commands.front().command.name;
    c.baseline_runs = base.size();
    c.baseline_real = commands.front().real();
    c.baseline_figures = figures_of(c.baseline_real);
    c.baseline_outliers = velk::outliers(spans_of(c.baseline_real));
    c.baseline_user = commands.front().statistics.user;
    c.baseline_sys = commands.front().statistics.sys;
    c.baseline_metric = figures_of(base);
    c.session_spread = 0;
    if (!c.comparison.decidable) {
      c.change = Baseline_comparison::Change::undecided;
    } else {
      const Ratio& q = c.comparison.ratio;
      if (q.low > 1) c.change = Baseline_comparison::Change::slower;
      if (q.high < 1) c.change = Baseline_comparison::Change::faster;
      c.regression = c.change == Baseline_comparison::Change::slower && q.estimate > 1 + threshold;
    }
    report.comparisons.push_back(std::move(c));
  }
  return report;
}

void work_out(Report& r, const std::optional<std::vector<Baseline_entry>>& baseline, const std::string& baseline_file,
              double threshold) {
  for (Measured& m : r.commands) {
    m.statistics = statistics_of(m.runs);
    m.metric_figures = figures_of(m.values(r.metric));
    if (r.metric == Metric::instructions && !m.runs.empty()) {
      const auto v = m.values(Metric::instructions);
      const auto [least, most] = std::minmax_element(v.begin(), v.end());
      m.instructions = Measured::Counted{*least, median_of(v), *most};
    }
  }
  r.verdict = verdict_of(r.commands, r.metric);
  if (baseline || r.reference) {
    if (r.reference) {
      r.baseline = compare_with_reference(r.commands, threshold, r.metric);
    } else {
      r.baseline = compare_with_baseline(r.commands, *baseline, threshold, session_spread_floor_of(r.metric), r.metric);
      r.baseline->file = baseline_file;
    }
    const auto& c = r.baseline->comparisons;
    const bool regression = std::any_of(c.begin(), c.end(), [](const Baseline_comparison& x) { return x.regression; });
    const bool undecided = std::any_of(c.begin(), c.end(), [](const Baseline_comparison& x) {
      return x.change == Baseline_comparison::Change::undecided;
    });
    if (r.status == 0 && regression) r.status = exit_slower_than_baseline;
    if (r.status == 0 && (undecided || !r.baseline->unmatched.empty())) r.status = exit_too_few_runs;
  }
  std::vector<std::string> earlier = std::move(r.warnings);
  r.warnings = warnings_of(r);
  r.warnings.insert(r.warnings.end(), earlier.begin(), earlier.end());
}

}  // namespace velk_cli

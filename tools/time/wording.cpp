// The words of velk time's reports, each said one way in every format.
#include "wording.hpp"

#include "shown.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk_cli {
namespace {

std::string fixed(double x, int decimals) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

// The library's unit of a unit asked for; ns for automatic, which never
// comes here.
velk::Unit unit_of(Time_unit unit) {
  switch (unit) {
    case Time_unit::us:
      return velk::Unit::us;
    case Time_unit::ms:
      return velk::Unit::ms;
    case Time_unit::s:
      return velk::Unit::s;
    case Time_unit::ns:
    case Time_unit::automatic:
      break;
  }
  return velk::Unit::ns;
}

}  // namespace

std::string time_number(velk::Span s, Time_unit unit) {
  return std::string{velk::render_in(s, unit_of(unit), 3, velk::Style::raw).view()};
}

std::string unit_symbol(Time_unit unit, bool ascii) { return std::string{velk::unit_symbol(unit_of(unit), ascii)}; }

std::string time_text(velk::Span s, const Report& r) {
  if (r.time_unit == Time_unit::automatic) return span_text(s, r.ascii);
  return std::string{velk::render_in(s, unit_of(r.time_unit), 3, r.ascii ? velk::Style::ascii : velk::Style::pp).view()};
}

std::string fixed_ratio(double x) {
  const int decimals = x < 0.1 ? 1 + static_cast<int>(std::ceil(-std::log10(std::max(x, 1e-9)))) : 2;
  return fixed(x, decimals);
}

std::string interval_text(const Ratio& r) { return fixed_ratio(r.low) + " to " + fixed_ratio(r.high); }

std::string interval_part(const Comparison& c) {
  return c.decidable ? "95% interval " + interval_text(c.ratio) : "no 95% interval from so few runs";
}

std::string ratio_with_interval(const Ratio& r) {
  return fixed_ratio(r.estimate) + " (95% interval " + interval_text(r) + ")";
}

std::string percent_text(double share) {
  std::string text = fixed(share * 100, 3);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text + "%";
}

std::string quantile_text(double x) {
  if (!std::isfinite(x)) return "null";
  std::string text = fixed(x, 2);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::string p_text(double p) {
  if (p < 0.001) return "p < 0.001";
  return "p = " + fixed(p, 3);
}

std::string test_name(bool ascii) { return ascii ? "Mann-Whitney U test" : "Mann–Whitney U test"; }

std::string_view plus_minus(bool ascii) { return ascii ? " +- " : " ± "; }

std::string quoted(const Measured& m) { return "'" + shown(m.command.name) + "'"; }

std::string too_few_text() {
  return "too few runs to decide (" + std::to_string(least_runs_to_decide()) + " or more on each side)";
}

std::string figures_text(const Comparison& c, bool ascii) {
  return interval_part(c) + "; " + (c.across_sessions.empty() ? test_name(ascii) : c.across_sessions) + ", " +
         p_text(c.test.p);
}

std::string verdict_heading(const Report& r) {
  const Verdict& v = *r.verdict;
  const std::string fastest = quoted(r.commands[v.fastest]);
  return v.ordered ? fastest + " is the fastest"
                   : "no command is the fastest by every ratio (they go round in a circle); against " + fastest +
                         ", the least median";
}

std::string_view verdict_relation(const Verdict& v) { return v.ordered ? "times faster than" : "times the time of"; }

std::string finding_text(const Comparison& c) {
  if (!c.decidable) return too_few_text();
  return c.significant() ? "a significant difference at the 5% level" : "no significant difference at the 5% level";
}

std::string claim_text(const Comparison& c) { return c.significant() ? "" : ": " + finding_text(c); }

std::string change_text(Baseline_comparison::Change c) {
  switch (c) {
    case Baseline_comparison::Change::slower:
      return "slower";
    case Baseline_comparison::Change::faster:
      return "faster";
    case Baseline_comparison::Change::same:
      return "no significant difference";
    case Baseline_comparison::Change::undecided:
      break;
  }
  return too_few_text();
}

std::string baseline_heading(const Baseline_report& b) {
  if (b.reference) {
    return "against the reference '" + shown(b.file) + "', run in turns with them (threshold " +
           percent_text(b.threshold) + ": exit 3 when slower, the 95% interval of its ratio to the reference wholly "
           "above 1, and more than " + percent_text(b.threshold) + " slower by the estimate)";
  }
  std::string out = "against the baseline '" + shown(b.file) + "' (threshold " + percent_text(b.threshold) + ": " +
                    threshold_rule_text(b.threshold) + ")";
  for (const std::string& d : b.differences) out += "; taken with " + shown(d);
  return out;
}

Gate_outcome gate_outcome(const Baseline_report& b) {
  const std::string against = b.reference ? "the reference" : "the baseline";
  std::string slower;
  bool undecided = !b.unmatched.empty();
  for (const Baseline_comparison& c : b.comparisons) {
    if (c.regression) slower += (slower.empty() ? "'" : ", '") + shown(c.comparison_name) + "'";
    undecided |= c.change == Baseline_comparison::Change::undecided;
  }
  if (!slower.empty()) return {"regression", "Regression: " + slower + " slower than " + against + " allows (exit 3)"};
  if (undecided) return {"undecided", "Undecided: too few runs, or a command without a baseline, decide nothing (exit 4)"};
  return {"pass", "Pass: no command is slower than " + against + " allows"};
}

std::string compared_with(const Baseline_report& b, const std::string& name) {
  return (b.reference ? "the reference '" : "the baseline's '") + shown(name) + "'";
}

std::string threshold_rule_text(double threshold) {
  return "exit 3 when slower, the 95% interval with the spread between sessions wholly above 1, and more than " +
         percent_text(threshold) + " slower by the estimate";
}

std::string_view regression_text() { return "slower beyond the threshold"; }

std::string_view unmatched_text() { return "no baseline of this name: it decides nothing"; }

std::string stop_text(const Report& r, std::size_t command) {
  if (!r.stop || r.stop->command != command) return "";
  const bool warming = r.stop->run <= r.warmup;
  const std::string run = std::string{warming ? "warm-up run " : "run "} +
                          std::to_string(warming ? r.stop->run : r.stop->run - r.warmup);
  switch (r.stop->reason) {
    case Stop::Reason::interrupted:
      if (r.stop->during == Stop::During::cleanup) return "interrupted during --cleanup (" + signal_name(r.interrupted_by) + ")";
      return "interrupted during " + run + " (" + signal_name(r.interrupted_by) + ")";
    case Stop::Reason::max_time:
      return "stopped at --max-time during " + run;
    case Stop::Reason::failure:
      break;
  }
  const Measured& m = r.commands[command];
  return "stopped by " + run + (m.first_failure ? ": " + failure_text(*m.first_failure) : std::string{});
}

std::string series_text(const Report& r, std::size_t command) {
  const Measured& m = r.commands[command];
  const std::size_t runs = m.runs.size();
  std::string out = std::to_string(runs);
  if (r.runs && runs != *r.runs) out += " of " + std::to_string(*r.runs);
  out += r.runs.value_or(runs) == 1 ? " run" : " runs";
  if (r.warmup > 0) out += ", after " + std::to_string(r.warmup) + (r.warmup == 1 ? " warm-up run" : " warm-up runs");
  if (const std::string stop = stop_text(r, command); !stop.empty()) out += "; " + stop;
  const bool stopped_by_failure = r.stop && r.stop->command == command && r.stop->reason == Stop::Reason::failure;
  if (m.failed > 0 && m.first_failure && !stopped_by_failure) {
    out += "; " + std::to_string(m.failed) + " failed, the first with " + failure_text(*m.first_failure);
  }
  return out;
}

std::string parameters_text(const Measured& m) {
  std::string out;
  for (const auto& [name, value, number] : m.command.parameters) {
    if (!out.empty()) out += ", ";
    out += shown(name) + " = " + shown(value);
  }
  return out;
}

std::string runs_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); }

std::string interrupted_text(int sig) { return "interrupted by " + signal_name(sig); }

std::string incomplete_text(const Report& r) {
  return interrupted_text(r.interrupted_by) + (r.single() ? ": no run completed" : ": the series is incomplete");
}

std::string shell_startup_text(const Report& r) {
  const Run& s = *r.shell_startup;
  return "shell start-up (" + std::string{shell_path} + " -c '', median) taken off each run: real " +
         time_text(velk::Span{s.real}, r) + ", user " + time_text(velk::Span{s.user}, r) + ", sys " +
         time_text(velk::Span{s.sys}, r);
}

}  // namespace velk_cli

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

// Nanoseconds in one of the unit.
std::uint64_t unit_ns(Time_unit unit) {
  switch (unit) {
    case Time_unit::us:
      return 1'000;
    case Time_unit::ms:
      return 1'000'000;
    case Time_unit::s:
      return 1'000'000'000;
    case Time_unit::ns:
    case Time_unit::automatic:
      break;
  }
  return 1;
}

}  // namespace

std::string time_number(velk::Span s, Time_unit unit) {
  const std::uint64_t ns = velk::Span::to_uint64_ns(s), per = unit_ns(unit);
  if (per == 1) return std::to_string(ns);
  // Thousandths of the unit, rounded up (without adding, which would pass
  // 2^64 near the longest span).
  const std::uint64_t step = per / 1000;
  const std::uint64_t thousandths = ns / step + (ns % step != 0 ? 1 : 0);
  const std::uint64_t whole = thousandths / 1000;
  const auto part = static_cast<unsigned>(thousandths % 1000);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03u", part);
  return std::to_string(whole) + fraction;
}

std::string unit_symbol(Time_unit unit, bool ascii) {
  switch (unit) {
    case Time_unit::us:
      return ascii ? "us" : "μs";
    case Time_unit::ms:
      return "ms";
    case Time_unit::s:
      return "s";
    case Time_unit::ns:
    case Time_unit::automatic:
      break;
  }
  return "ns";
}

std::string time_text(velk::Span s, const Report& r) {
  if (r.time_unit == Time_unit::automatic) return span_text(s, r.ascii);
  return time_number(s, r.time_unit) + unit_symbol(r.time_unit, r.ascii);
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
  return "too few runs to decide (" + std::to_string(least_runs_each()) + " or more on each side)";
}

std::string claim_text(const Comparison& c) {
  if (!c.decidable) return ": " + too_few_text();
  if (!c.significant()) return ": no significant difference at the 5% level";
  return "";
}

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

std::string stop_text(const Report& r, std::size_t command) {
  if (!r.stop || r.stop->command != command) return "";
  const bool warming = r.stop->run <= r.warmup;
  const std::string run = std::string{warming ? "warm-up run " : "run "} +
                          std::to_string(warming ? r.stop->run : r.stop->run - r.warmup);
  switch (r.stop->reason) {
    case Stop::Reason::interrupted:
      return "interrupted during " + run + " (" + signal_name(r.interrupted_by) + ")";
    case Stop::Reason::max_time:
      return "stopped at --max-time during " + run;
    case Stop::Reason::failure:
      break;
  }
  const Measured& m = r.commands[command];
  return "stopped by " + run + (m.first_failure ? ": " + failure_text(*m.first_failure) : std::string{});
}

std::string interrupted_text(int sig) { return "interrupted by " + signal_name(sig); }

}  // namespace velk_cli

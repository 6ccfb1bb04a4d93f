#include "report.hpp"

#include "shown.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk_cli {
namespace {

template <class Field>
std::vector<std::uint64_t> each(const std::vector<Run>& runs, Field field) {
  std::vector<std::uint64_t> out;
  out.reserve(runs.size());
  for (const Run& r : runs) out.push_back(r.*field);
  return out;
}

std::string fixed(double x, int decimals) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

}  // namespace

std::vector<std::uint64_t> Measured::real() const { return each(runs, &Run::real); }
std::vector<std::uint64_t> Measured::user() const { return each(runs, &Run::user); }
std::vector<std::uint64_t> Measured::sys() const { return each(runs, &Run::sys); }
std::uint64_t Measured::max_rss_bytes() const {
  std::uint64_t most = 0;
  for (const Run& r : runs) most = std::max(most, r.max_rss_bytes);
  return most;
}

// Two decimals, or more for ratios below 0.1, so that a ratio shows at
// least two significant digits.
static int decimals_for(double x) {
  return x < 0.1 ? 1 + static_cast<int>(std::ceil(-std::log10(std::max(x, 1e-9)))) : 2;
}

std::string ratio_text(const Ratio& r, bool ascii) {
  const int decimals = decimals_for(r.estimate);
  const double half = (r.high - r.low) / 2;
  return fixed(r.estimate, decimals) + (ascii ? " +- " : " ± ") + fixed(half, decimals);
}

std::string fixed_ratio(double x) { return fixed(x, decimals_for(x)); }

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

std::string quoted(const Measured& m) { return "'" + shown(m.command.name) + "'"; }

}  // namespace velk_cli

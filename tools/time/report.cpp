// What a report holds beyond its plain fields: each figure of the runs in
// order, and whether the series is whole.
#include "report.hpp"

#include <algorithm>

namespace velk_cli {
namespace {

template <class Field>
std::vector<std::uint64_t> each(const std::vector<Run>& runs, Field field) {
  std::vector<std::uint64_t> out;
  out.reserve(runs.size());
  for (const Run& r : runs) out.push_back(r.*field);
  return out;
}

}  // namespace

const char* metric_name(Metric m) noexcept {
  switch (m) {
    case Metric::cpu:
      return "cpu";
    case Metric::instructions:
      return "instructions";
    case Metric::real:
      break;
  }
  return "real";
}

std::vector<std::uint64_t> Measured::values(Metric m) const {
  switch (m) {
    case Metric::cpu: {
      std::vector<std::uint64_t> out;
      out.reserve(runs.size());
      for (const Run& r : runs) out.push_back(r.user + r.sys);
      return out;
    }
    case Metric::instructions:
      return each(runs, &Run::instructions);
    case Metric::real:
      break;
  }
  return real();
}

std::vector<std::uint64_t> Measured::real() const { return each(runs, &Run::real); }
std::vector<std::uint64_t> Measured::user() const { return each(runs, &Run::user); }
std::vector<std::uint64_t> Measured::sys() const { return each(runs, &Run::sys); }
std::uint64_t Measured::max_rss_bytes() const {
  std::uint64_t most = 0;
  for (const Run& r : runs) most = std::max(most, r.max_rss_bytes);
  return most;
}

std::size_t least_runs_to_decide() {
  static const std::size_t n = velk::least_runs_each();
  return n;
}

bool Report::complete() const {
  if (stop || interrupted_by != 0 || !runs) return false;
  return std::all_of(commands.begin(), commands.end(), [&](const Measured& m) { return m.runs.size() == *runs; });
}

}  // namespace velk_cli

// What velk time's part tests share: series as timing series look, a
// command measured from recorded times (its statistics worked out as
// work_out does), and a report of recorded series with what every exporter
// must cope with.
#pragma once

#include "report.hpp"
#include "statistics.hpp"
#include "verdict.hpp"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace time_test {

using Counts = std::vector<std::uint64_t>;

// Runs drawn from a log-normal distribution around `median` ns, with a
// spread of 10%: what timing series look like.  Its own generator and
// transform, so that the draws are the same with every standard library.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_{seed} {}
  Counts series(std::size_t n, double median) {
    Counts out;
    for (std::size_t i = 0; i < n; ++i) {
      const double u1 = uniform(), u2 = uniform();
      const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
      out.push_back(static_cast<std::uint64_t>(median * std::exp(0.1 * z)));
    }
    return out;
  }

 private:
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;  // in (0, 1)
  }
  std::uint64_t state_;
};

inline velk_cli::Measured measured(const std::string& name, const Counts& real) {
  velk_cli::Measured m;
  m.command.name = name;
  m.command.given = {name};
  for (const std::uint64_t r : real) {
    velk_cli::Run run;
    run.real = r;
    m.runs.push_back(run);
  }
  m.statistics = velk_cli::statistics_of(m.runs);
  return m;
}

// A report of recorded series, with what every exporter must cope with: a
// command that never ran, parameters, quotes and commas in names, a
// verdict, a baseline, an interrupt.
inline velk_cli::Report recorded_report() {
  velk_cli::Report r;
  r.commands = {measured("a \"quoted\", name", {10, 20, 30, 40, 50}), measured("b", {100, 110, 120, 130, 140}),
                measured("never ran", {})};
  r.commands[2].error = "cannot run 'never': No such file or directory";
  for (auto& m : r.commands) m.command.parameters = {{"n", "1", 1.0}};
  r.runs = 5;
  r.interrupted_by = SIGTERM;
  r.stop = velk_cli::Stop{velk_cli::Stop::Reason::interrupted, 2, 1};
  r.status = 128 + SIGTERM;
  r.histogram = true;
  r.verdict = velk_cli::verdict_of(r.commands);
  r.baseline = velk_cli::compare_with_baseline(r.commands, {{"b", {50, 51, 52, 53}}}, 0.05);
  r.warnings = {"a warning"};
  return r;
}

// CSV fields of each line, quotes undone (RFC 4180).

}  // namespace time_test
